#pragma once
// A running kalmor over a small archive, with 127.0.0.1 authorized.
//
//   arc/15-01-2026/cam0/0.vid, 719.vid (+ .idx)   demo slots
//   arc/15-01-2026/cam3/5.vid, 5.idx
//   arc/15-01-2026/cam1/                           only a sub-folder
//   arc/15-01-2026/cam2/                           empty
//   arc/data/big.bin                              kBigSize pattern bytes
//   arc/Папка/файл.bin                            a Cyrillic path
//   arc2/secret.txt, outside/secret.txt           beside the root
//   arc/link -> outside, arc/filelink -> outside/secret.txt

#include <gtest/gtest.h>

#include "KalmorFixture.h"

namespace kalmortest {

class ServedArchive : public ::testing::Test {
  protected:
    static constexpr std::size_t kBigSize = 100'000;

    void SetUp() override;
    // Starts kalmor; with `authorize`, 127.0.0.1 is authorized first.
    void Start(bool authorize = true);

    World world;
    std::unique_ptr<KalmorProcess> kalmor;
    std::string day, big, outside, sibling;
    Bytes bigBytes;
};

}  // namespace kalmortest
