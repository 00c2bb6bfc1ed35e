#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Cp1251.h"
#include "Log.h"
#include "TestSupport.h"
#include "platform/Process.h"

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
    EXPECT_TRUE(
        std::regex_match(std::filesystem::path(path).filename().string(), std::regex(R"(\d{8}_\d{6}\.log)")));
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

// The file as the lines' texts, each checked for its "HH:MM:SS " stamp; a line without one is kept
// whole behind a marker so that the comparison shows it.
std::vector<std::string> TextsOf(const std::string& file) {
    static const std::regex stamp(R"(\d\d:\d\d:\d\d )");
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find('\n', at);
        const std::string line = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const bool stamped = line.size() >= 9 && std::regex_match(line.substr(0, 9), stamp);
        texts.push_back(stamped ? line.substr(9) : "UNSTAMPED " + line);
        if (end == std::string::npos) {
            texts.back() += " (no line end)";
            break;
        }
        at = end + 1;
    }
    return texts;
}

// Every line's bytes, in the order written, whether written at once or queued: texts that need
// converting or replacing, an empty one, one far longer than a write usually carries, and a flood
// that is queued and written in batches.
TEST(Log, TheFileHoldsExactlyTheLinesWrittenInTheirOrder) {
    tovira::test::TempDir dir;
    tovira::CLog log;
    log.Open(dir.str(), "Tovira");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[+] Подготовлена карта",
         "[+] \xCF\xEE\xE4\xE3\xEE\xF2\xEE\xE2\xEB\xE5\xED\xE0 \xEA\xE0\xF0\xF2\xE0"},
        {"Камера 日", "\xCA\xE0\xEC\xE5\xF0\xE0 ?"},
        {"", ""},
        {std::string(300000, 'x'), std::string(300000, 'x')},
        {"cam: 3 frame: 900000 position: 1800", "cam: 3 frame: 900000 position: 1800"},
    };
    std::vector<std::string> expected;
    for (const auto& [text, bytes] : cases) {
        log.Write(text, tovira::CLog::kProgress);
        expected.push_back(bytes);
    }
    for (int i = 0; i < 60000; ++i) {  // about 2.5 MB at once, more than one batch
        log.Write("cam: " + std::to_string(i % 20) + " frame: " + std::to_string(i) + " position: 1800", 1);
        expected.push_back("cam: " + std::to_string(i % 20) + " frame: " + std::to_string(i) +
                           " position: 1800");
    }
    log.Flush();  // in the file without closing it
    EXPECT_EQ(TextsOf(tovira::test::ReadBytes(log.Path())), expected);
    log.Write("after the flush", 4);
    expected.push_back("after the flush");
    log.Close();
    EXPECT_EQ(TextsOf(tovira::test::ReadBytes(log.Path())), expected);
}

TEST(Log, LinesFromManyThreadsAreWholeAndEachThreadsInOrder) {
    tovira::test::TempDir dir;
    tovira::CLog log;
    log.Open(dir.str(), "Tovira");
    constexpr int kThreads = 20, kLines = 3000;  // 6 MB, beyond what is queued before callers wait
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                log.Write(
                    "!ШАГ>! " + std::to_string(t) + " " + std::to_string(i) + " " + std::string(80, 'a' + t),
                    1);
            }
        });
    }
    for (auto& w : writers) w.join();
    log.Flush();
    std::vector<int> next(kThreads, 0);
    const std::regex line(R"(!\xD8\xC0\xC3>! (\d+) (\d+) ([a-z])\3{79})");
    for (const std::string& text : TextsOf(tovira::test::ReadBytes(log.Path()))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text.substr(0, 120);
        const int t = std::stoi(m[1]);
        ASSERT_EQ(m[3].str()[0], 'a' + t);
        ASSERT_EQ(std::stoi(m[2]), next[static_cast<std::size_t>(t)]++) << "thread " << t;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

// A process that ends without closing its log, by exit() or by ending at once as a service does,
// still leaves every line in the file.
TEST(LogDeathTest, LinesQueuedAtTheEndOfTheProcessReachTheFile) {
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "ExitProcessNow" : "exit");
        tovira::test::TempDir dir;
        EXPECT_EXIT(
            {
                // On one core the writer runs only when the caller is preempted, so it is still
                // behind at the end.
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(sched_getcpu(), &one);
                sched_setaffinity(0, sizeof one, &one);
                auto* log = new tovira::CLog;  // never destroyed
                log->Open(dir.str(), "Exit");
                for (int i = 0; i < 50000; ++i) log->Write("line " + std::to_string(i), 1);
                if (atOnce) tovira::platform::ExitProcessNow(0);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        const auto files = std::filesystem::directory_iterator(dir.path() / "Logs" / "Exit");
        ASSERT_NE(files, std::filesystem::directory_iterator());
        const std::vector<std::string> texts = TextsOf(tovira::test::ReadBytes(files->path().string()));
        ASSERT_EQ(texts.size(), 50000u);
        EXPECT_EQ(texts.back(), "line 49999");
    }
}

TEST(Log, FolderThatCannotBeMadeDropsMessages) {
    tovira::test::TempDir dir;
    tovira::test::WriteBytes(dir / "Logs", "a file where the folder should be");
    tovira::CLog log;
    log.Open(dir.str(), "Tovira");
    EXPECT_FALSE(log.IsOpen());
    log.Write("dropped", 4);
}
