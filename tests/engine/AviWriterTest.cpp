// The writer's files decoded again by ffmpeg: what the encoder was asked for is what it did.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "engine/AviWriter.h"

namespace tovira {
namespace {

// Every macroblock's quantizer in the file, as ffmpeg's decoder reports them.
std::multiset<int> Quantizers(const std::string& path, const std::string& errors) {
    test::RunShell("ffmpeg -v debug -threads 1 -debug qp -i " + test::Quote(path) + " -f null -",
                   test::Quote(errors));
    std::multiset<int> found;
    std::istringstream lines(test::ReadBytes(errors));
    const std::regex row(R"(^\[mpeg4 @ [^\]]+\]((?: +\d+)+)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        std::istringstream values(m[1].str());
        for (int q; values >> q;) found.insert(q);
    }
    return found;
}

TEST(AviWriter, EveryFrameIsCompressedAtTheQuantizerItsSettingsName) {
    if (test::RunShell("ffmpeg -version").status != 0) GTEST_SKIP() << "ffmpeg not installed";
    if (!AviWriter::EncoderAvailable()) GTEST_SKIP() << "no MPEG-4 encoder";
    const std::optional<AviWriter::EncoderFacts> encoder = AviWriter::Encoder();
    ASSERT_TRUE(encoder);
    const int quantizer = encoder->quantizer;
    ASSERT_GT(quantizer, 0);

    test::TempDir dir;
    const std::string path = dir / "q.avi";
    constexpr int kWidth = 176, kHeight = 144, kFrames = 30;
    AviWriter writer(25);
    ASSERT_EQ(writer.Open(path, kWidth, kHeight, "cam"), AviWriter::Status::Ok);
    // Noise, so that every macroblock carries detail and a quantizer the encoder chose shows.
    std::mt19937 noise(7);
    for (int f = 0; f < kFrames; ++f) {
        AviWriter::Picture picture;
        ASSERT_TRUE(writer.NextPicture(picture));
        for (int i = 0; i < 3; ++i) {
            const int height = i == 0 ? picture.height : (picture.height + 1) / 2;
            const int width = i == 0 ? picture.width : (picture.width + 1) / 2;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    picture.planes[i][y * picture.strides[i] + x] = 16 + noise() % 200;
            }
        }
        ASSERT_TRUE(writer.WritePicture(f));
    }
    ASSERT_TRUE(writer.Close());

    const std::multiset<int> found = Quantizers(path, dir / "qp.txt");
    // Macroblocks of 16 x 16 in every frame (the first P frames may skip some, so at least the I frame).
    ASSERT_GE(found.size(), static_cast<std::size_t>(kWidth / 16 * kHeight / 16))
        << test::ReadBytes(dir / "qp.txt");
    EXPECT_EQ(found.count(quantizer), found.size())
        << "lowest " << *found.begin() << ", highest " << *found.rbegin();
}

}  // namespace
}  // namespace tovira
