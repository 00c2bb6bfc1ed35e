#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "Cp1251.h"
#include "Log.h"
#include "TestSupport.h"

namespace Cp1251 = tovira::Cp1251;

TEST(Cp1251, ConvertsBothWaysAndRefusesWhatItCannotHold) {
    // Every byte decodes, and encodes back to itself.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = Cp1251::ToUtf8(all);
    EXPECT_EQ(Cp1251::FromUtf8(utf8).value_or(""), all);

    EXPECT_EQ(Cp1251::ToUtf8("\xC0\xFF\xA8\xB8\xB9"), "АяЁё№");
    EXPECT_EQ(Cp1251::FromUtf8("Склад №2").value_or(""), "\xD1\xEA\xEB\xE0\xE4 \xB9\x32");
    for (const char* bad : {"日本", "\xC3", "\xE0\x80\x80", "a\xFF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(Cp1251::FromUtf8(bad).has_value()) << bad;  // foreign letters and broken UTF-8
    }
    EXPECT_EQ(Cp1251::FromUtf8Lossy("Камера 日"), "\xCA\xE0\xEC\xE5\xF0\xE0 ?");
}

TEST(Log, OneFilePerRunLinesInCodePageAndLevelMask) {
    tovira::test::TempDir dir;
    tovira::CLog log;
    log.Open(dir.str(), "Tovira");
    ASSERT_TRUE(log.IsOpen());
    const std::string path = log.Path();
    EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                                 std::regex(R"(\d{8}_\d{6}\.log)")));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path() / "Logs" / "Tovira");
    log.Write("[+] Подготовлена карта", tovira::CLog::kProgress);
    log.Write("[-] Play: Не найден слот", tovira::CLog::kError);
    log.Write("never", 0);
    log.Write("level two", 2);
    log.Close();
    log.Write("after close", 1);  // dropped, not a crash

    const std::string text = tovira::test::ReadBytes(path);
    const std::regex line(R"(\d\d:\d\d:\d\d [^\n]*\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()), 3);
    EXPECT_NE(text.find(" [+] \xCF\xEE\xE4\xE3\xEE\xF2\xEE\xE2\xEB\xE5\xED\xE0 \xEA\xE0\xF0\xF2\xE0\n"),
              std::string::npos);
    EXPECT_EQ(text.find("never"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    tovira::CLog again;  // a run in the same second truncates the same file
    again.Open(dir.str(), "Tovira");
    if (again.Path() == path) {
        EXPECT_EQ(tovira::test::ReadBytes(path), "");
    }
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    tovira::test::TempDir dir;
    tovira::CLog log;
    log.Open(dir.str(), "Tovira");
    std::vector<std::thread> writers;
    for (int t = 0; t < 20; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) log.Write("!ШАГ>! " + std::to_string(t) + std::string(100, 'a' + t), 1);
        });
    }
    for (auto& w : writers) w.join();
    const std::string text = tovira::test::ReadBytes(log.Path());
    const std::regex line(R"(\d\d:\d\d:\d\d !\xD8\xC0\xC3>! (\d+)([a-z])\2{99}\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()), 4000);
}

TEST(Log, FolderThatCannotBeMadeDropsMessages) {
    tovira::test::TempDir dir;
    tovira::test::WriteBytes(dir / "Logs", "a file where the folder should be");
    tovira::CLog log;
    log.Open(dir.str(), "Tovira");
    EXPECT_FALSE(log.IsOpen());
    log.Write("dropped", 4);
}
