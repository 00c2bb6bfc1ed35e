// tovira-archive: the archive engine on the command line.

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "platform/System.h"

namespace {

using tovira::tool::Command;

void PrintUsage(std::FILE* out) {
    std::fputs("usage: tovira-archive COMMAND [OPTIONS]\n\ncommands:\n", out);
    for (const Command& c : tovira::tool::Commands()) std::fprintf(out, "  %-13s %s\n", c.name, c.summary);
    std::fputs(
        "\nROOTS: --root DIR (repeatable; default: the registry's HomeDir1..HomeDir254)\n"
        "       or --server ADDR --user U --password P [--cache DIR]\n"
        "'tovira-archive COMMAND --help' describes one command.\n"
        "Exit status: 0 success, 1 failure or problems found, 2 wrong usage.\n",
        out);
}

}  // namespace

// Wrong usage ends with 2 and help on stderr, while help that was asked for goes to stdout with 0.
int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : tovira::tool::Commands()) {
        // This keeps an address into what Commands() returns, so that container must outlive the
        // loop.
        if (name == c.name) command = &c;
    }
    if (!command) {
        std::fprintf(stderr, "tovira-archive: unknown command '%s' (try --help)\n", name.c_str());
        return 2;
    }
    std::vector<std::string> words(argv + 2, argv + argc);
    // Scanning for help before Args parses anything lets "COMMAND --help" work even beside
    // incomplete or wrong options.
    for (const std::string& w : words) {
        if (w == "--help" || w == "-h") {
            std::fputs(command->help, stdout);
            return 0;
        }
    }
    // Fonts for drawing need a GUI application; no display is used.
    std::unique_ptr<QGuiApplication> app;
    if (command->needsFonts) {
        // Must come before the QGuiApplication is constructed, since Qt chooses its platform
        // plugin there.
        tovira::platform::PrepareOffscreenGui();
        // QGuiApplication holds a reference to argc, so the variable has to outlive it. The value
        // 1 shows Qt the program name alone, not the command's own options.
        static int qtArgc = 1;
        app = std::make_unique<QGuiApplication>(qtArgc, argv);
    }
    // Args is built inside the try so that a UsageError or Failure from parsing gets an exit
    // status too.
    try {
        return command->run(tovira::tool::Args(words, command->valued, command->flags));
    } catch (const tovira::tool::UsageError& e) {
        std::fprintf(stderr, "tovira-archive %s: %s (try --help)\n", command->name, e.message.c_str());
        return 2;
    } catch (const tovira::tool::Failure& e) {
        std::fprintf(stderr, "tovira-archive %s: %s\n", command->name, e.message.c_str());
        return 1;
    }
}
