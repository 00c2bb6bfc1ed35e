// The Debian packages CPack makes from this build: what each holds and depends on, lintian's
// verdict, the manual pages, desktop metadata and completion they carry, and the programs run from
// the packages installed into a throw-away root.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "SpawnProcess.h"
#include "TestSupport.h"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

// Deb() turns these names into file names and several tests pass them straight to dpkg, so each
// must equal the package name in its .deb.
const std::vector<std::string> kPackages = {"tovira", "tovira-tools", "tovira-server"};

// Empty lines are kept and a final newline adds no extra element: "a\n\nb\n" gives "a", "", "b".
// The completion test counts on this to pair output lines with cases.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at whitespace and drops order and duplicates, so two word lists compare equal however
// they were sorted or padded.
std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// A folder of the install rules relative to /usr, the packages' prefix, or absolute.
std::string UnderUsr(const fs::path& folder) {
    // "bin" becomes "usr/bin" and "/usr/lib/systemd/system" becomes "usr/lib/systemd/system".
    // Neither has a leading slash, which is the form Contents() returns, so the two can be
    // compared.
    return (folder.is_absolute() ? folder.relative_path() : fs::path("usr") / folder).string();
}

// The 256 px icon and the like: width and height from a PNG file's header.
std::pair<int, int> PngSize(const std::string& bytes) {
    // The PNG signature takes 8 bytes and the IHDR chunk's length and type another 8, so width is
    // at offset 16, height at 20, and 24 bytes are needed. Shorter or other data gives {0, 0},
    // which no expected size equals.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto number = [&](std::size_t at) {
        int value = 0;
        // PNG numbers are big-endian: bytes 0, 0, 1, 0 give 1 << 8 = 256. The cast keeps a byte
        // above 127 from being sign-extended and spoiling the higher bits.
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {number(16), number(20)};
}

// Building the packages is slow, so the suite does it once and its tests share the .deb files and
// one unpacked tree through static members. Tests should treat both as read-only and write to a
// TempDir of their own.
class PackageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Must come first: Packages(), Unpacked() and Deb() all dereference this pointer.
        folder = new TempDir;
        const auto made = RunShell("cpack --config " + Quote(TOVIRA_BUILD_DIR "/CPackConfig.cmake") + " -B " +
                                       Quote(Packages()) + " >" + Quote(*folder / "cpack.log"),
                                   *folder / "cpack.err");
        // Kept for SetUp() to assert, so that every test of the suite fails with cpack's own
        // output rather than with puzzling errors about absent files.
        cpackStatus = made.status;
        // Extracts the three packages over each other into one tree, as they would lie on a
        // system, but without dpkg's database or maintainer scripts. The units, manual pages,
        // metadata, completion and player are tested from this tree.
        for (const std::string& package : kPackages) {
            RunShell("dpkg-deb -x " + Quote(Deb(package)) + " " + Quote(Unpacked()));
        }
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(cpackStatus, 0) << ReadBytes(*folder / "cpack.log") << ReadBytes(*folder / "cpack.err");
    }

    static std::string Packages() { return *folder / "packages"; }
    static std::string Unpacked() { return *folder / "unpacked"; }
    // Follows Debian's name_version_architecture.deb pattern: version 1.2 on amd64 would give
    // tovira_1.2_amd64.deb. TOVIRA_VERSION has to be a string literal, since it is joined to its
    // neighbours at compile time.
    static std::string Deb(const std::string& package) {
        return Packages() + "/" + package + "_" TOVIRA_VERSION "_" + Architecture() + ".deb";
    }
    static std::string Architecture() {
        // The static local runs dpkg once per process, however often Deb() is called. The trailing
        // newline is cut because it would otherwise end up inside the file name.
        static const std::string architecture = [] {
            std::string text = RunShell("dpkg --print-architecture").out;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        }();
        return architecture;
    }
    // The files of a package, as paths without the leading "./".
    static std::set<std::string> Contents(const std::string& package) {
        std::set<std::string> files;
        for (const std::string& line : Lines(RunShell("dpkg-deb --contents " + Quote(Deb(package))).out)) {
            // A listing line ends like "... 12:00 ./usr/bin/tovira": the path starts three
            // characters after the match, and folders end in a slash. Testing the match first also
            // keeps back() from being called on an empty line.
            const auto at = line.find(" ./");
            if (at != std::string::npos && line.back() != '/') files.insert(line.substr(at + 3));
        }
        return files;
    }

    // Runs a command line with stderr in the result's text, for the failure messages.
    static RunResult Run(const std::string& commandLine) { return RunShell(commandLine, "&1"); }

    // A pointer, so that the folder is created and deleted with the suite and not during static
    // initialization and exit.
    static TempDir* folder;
    static int cpackStatus;
};

TempDir* PackageTest::folder = nullptr;
// Starts as a failure, so SetUp() passes only after cpack has really run and returned 0.
int PackageTest::cpackStatus = -1;

TEST_F(PackageTest, EachPackageHoldsItsOwnFilesBelowUsr) {
    // The unit folder comes from the build's configuration and may lie below /lib or /usr/lib, so
    // the expected paths are derived from it.
    const std::string units = UnderUsr(TOVIRA_SYSTEMD_UNIT_DIR);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"tovira",
         {"usr/bin/tovira", "usr/share/applications/tovira.desktop",
          "usr/share/icons/hicolor/scalable/apps/tovira.svg",
          "usr/share/icons/hicolor/256x256/apps/tovira.png",
          "usr/share/metainfo/org.velmaro.tovira.metainfo.xml", "usr/share/tovira/language/en-english.lng",
          "usr/share/tovira/language/ru-russian.lng", "usr/share/man/man1/tovira.1.gz",
          "usr/share/doc/tovira/copyright", "usr/share/doc/tovira/changelog.gz"}},
        {"tovira-tools",
         {"usr/bin/tovira-archive", "usr/share/man/man1/tovira-archive.1.gz",
          "usr/share/bash-completion/completions/tovira-archive", "usr/share/doc/tovira-tools/copyright",
          "usr/share/doc/tovira-tools/changelog.gz"}},
        {"tovira-server",
         {"usr/bin/kalmor", "usr/bin/drovan", units + "/kalmor.service", units + "/drovan.service",
          "usr/share/man/man8/kalmor.8.gz", "usr/share/man/man8/drovan.8.gz",
          "usr/share/doc/tovira-server/copyright", "usr/share/doc/tovira-server/changelog.gz"}},
    };
    // Filled across all packages, not per package, to find a file shipped twice. dpkg refuses to
    // unpack a file that another installed package owns.
    std::map<std::string, std::string> owner;
    for (const auto& [package, paths] : expected) {
        SCOPED_TRACE(package);
        const std::set<std::string> files = Contents(package);
        // Only a lower bound: files beyond the list are accepted here as long as they pass the
        // location and ownership checks below.
        for (const std::string& path : paths) EXPECT_EQ(files.count(path), 1u) << path;
        for (const std::string& file : files) {
            // With units in "lib/systemd/system" other files below lib/ pass as well; with
            // "usr/lib/systemd/system" only usr/ is accepted.
            const bool underUsr =
                file.starts_with("usr/") || (units.starts_with("lib/") && file.starts_with("lib/"));
            EXPECT_TRUE(underUsr && !file.starts_with("usr/local/")) << file;
            // emplace leaves an existing entry alone and returns false, so on failure owner[file]
            // still names the package that had the file first.
            EXPECT_TRUE(owner.emplace(file, package).second) << file << " is in " << owner[file] << " too";
        }
    }
}

TEST_F(PackageTest, EveryInstalledFileIsInAPackage) {
    // An install rule outside the three components would install here and be packaged nowhere.
    TempDir stage;
    // The prefix is overridden because the build may be configured for another one, such as
    // /usr/local, and the staged paths could then not equal the packaged ones.
    const auto installed = Run("DESTDIR=" + Quote(stage.str()) + " cmake --install " +
                               Quote(TOVIRA_BUILD_DIR) + " --prefix /usr >/dev/null");
    ASSERT_EQ(installed.status, 0) << installed.out;
    std::set<std::string> staged, packaged;
    for (const auto& entry : fs::recursive_directory_iterator(stage.path())) {
        // Made relative to the stage, a path reads "usr/bin/tovira", the same form as in
        // Contents().
        if (!entry.is_directory()) staged.insert(fs::relative(entry.path(), stage.path()).string());
    }
    // merge drops a path already present, so a file in two packages goes unnoticed here; the
    // ownership check in the test above covers that.
    for (const std::string& package : kPackages) packaged.merge(Contents(package));
    // Equality works both ways: it also fails when a package carries a file that the install rules
    // do not put in place.
    EXPECT_EQ(staged, packaged);
}

TEST_F(PackageTest, DependsOnTheLibrariesItLinksAndTheyAreThere) {
    // Names are matched as substrings of the Depends field, so "libavcodec" fits whatever version
    // number the distribution appends to it, for instance libavcodec60.
    const std::map<std::string, std::vector<std::string>> linked = {
        {"tovira", {"libc6", "libqt6widgets6", "libqt6printsupport6", "libturbojpeg0", "libavcodec"}},
        {"tovira-tools", {"libc6", "libqt6gui6", "libavformat"}},
        {"tovira-server", {"libc6", "libstdc++6"}},
    };
    for (const auto& [package, libraries] : linked) {
        SCOPED_TRACE(package);
        // Searching this field for "tovira" below also means that none of the three packages may
        // depend on another of them.
        const std::string depends = RunShell("dpkg-deb --field " + Quote(Deb(package)) + " Depends").out;
        for (const std::string& library : libraries)
            EXPECT_NE(depends.find(library), std::string::npos) << depends;
        // No library of the build's own: everything is linked statically.
        EXPECT_EQ(depends.find("tovira"), std::string::npos) << depends;
    }
    std::string debs;
    for (const std::string& package : kPackages) debs += " " + Quote(Deb(package));
    // The simulation resolves dependencies against the machine's package lists without installing
    // or needing root. The three files go in together, and apt-get takes them as files, not
    // package names, because their paths contain a slash.
    const auto simulated = Run("apt-get install --simulate --no-install-recommends" + debs);
    EXPECT_EQ(simulated.status, 0) << simulated.out;
}

TEST_F(PackageTest, LintianFindsNoError) {
    std::string debs;
    for (const std::string& package : kPackages) debs += " " + Quote(Deb(package));
    // Warnings leave the exit status at 0; only tags of error severity make lintian fail.
    const auto checked = Run("lintian --fail-on error --display-info" + debs);
    // What is left (warnings and notes) shows in the test's output.
    std::cout << checked.out;
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out.find("\nE: "), std::string::npos) << checked.out;
}

TEST_F(PackageTest, InstalledIntoAThrowAwayRootTheToolWritesAndVerifiesADemo) {
    TempDir root;
    for (const char* admin : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
        fs::create_directories(root.path() / admin);
    // An empty status file tells dpkg that nothing is installed. Together with the two folders
    // above it forms the minimal database that dpkg expects below --root.
    WriteBytes(root / "var/lib/dpkg/status", "");
    std::string debs;
    for (const std::string& package : kPackages) debs += " " + Quote(Deb(package));
    // The libraries are the machine's; the test above checks they are the ones the packages need.
    const auto installed = Run("dpkg --root=" + Quote(root.str()) +
                               " --force-depends --force-not-root --log=/dev/null --install" + debs);
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_EQ(Run("dpkg --root=" + Quote(root.str()) + " --status tovira tovira-tools tovira-server")
                  .out.find("not-installed"),
              std::string::npos);

    const std::string tool = Quote(root / "usr/bin/tovira-archive");
    const std::string archive = root / "archive";
    // Points the home and data folders into the throw-away root, so the tool does not use those of
    // the user running the tests.
    const std::string env = "env HOME=" + Quote(root.str()) + " XDG_DATA_HOME=" + Quote(root / "data") + " ";
    const auto demo =
        Run(env + tool + " demo " + Quote(archive) + " --date 03-04-2026 --cameras 2 --minutes 3");
    ASSERT_EQ(demo.status, 0) << demo.out;
    const auto days = Run(env + tool + " days --root " + Quote(archive));
    EXPECT_EQ(days.status, 0) << days.out;
    // An exact comparison: one day, a tab, its folder. Run() mixes stderr into the text, so a
    // stray warning fails it too.
    EXPECT_EQ(days.out, "03-04-2026\t" + archive + "/03-04-2026\n");
    const auto verified = Run(env + tool + " verify --root " + Quote(archive) + " --sample 1");
    EXPECT_EQ(verified.status, 0) << verified.out;
    EXPECT_NE(verified.out.find(": 0 problems"), std::string::npos) << verified.out;
}

TEST_F(PackageTest, TheUnitsRunTheInstalledServicesAndAreNotEnabled) {
    for (const std::string program : {"kalmor", "drovan"}) {
        SCOPED_TRACE(program);
        const std::string unit =
            ReadBytes(Unpacked() + "/" + UnderUsr(TOVIRA_SYSTEMD_UNIT_DIR) + "/" + program + ".service");
        // The newlines on both sides make this a match of the whole line: an added argument or a
        // missing quote fails.
        EXPECT_NE(unit.find("\nExecStart=\"/usr/bin/" + program + "\"\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nDocumentation=man:" + program + "(8)\n"), std::string::npos) << unit;
    }
    // Enabling is the registration's business: no maintainer script, no link into a target's wants.
    for (const std::string& package : kPackages) {
        // dpkg-deb --info lists the control archive's members by name, so a maintainer script
        // would show up there after a space.
        const auto control = RunShell("dpkg-deb --info " + Quote(Deb(package))).out;
        for (const char* script : {"preinst", "postinst", "prerm", "postrm"}) {
            EXPECT_EQ(control.find(std::string(" ") + script), std::string::npos)
                << package << ": " << control;
        }
        // An enabled unit would be shipped as a link such as
        // multi-user.target.wants/kalmor.service.
        for (const std::string& file : Contents(package))
            EXPECT_EQ(file.find(".wants/"), std::string::npos) << file;
    }
}

TEST_F(PackageTest, TheInstalledPlayerStartsOnItsInstalledLanguageFiles) {
    TempDir home;
    // The registry key is spelled as a path below the folder that TOVIREX_REGISTRY names for the
    // player. The / binds tighter than +, so home / "archive" is formed before the pieces are
    // joined.
    WriteBytes(home / "registry/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex",
               "HomeDir1=" + home / "archive" + "\n");
    const std::string pidFile = home / "data/tovira/tovira.pid";  // written once the language file loaded
    // The home and data folders are fresh and hold no language files, so the player can only start
    // on the installed ones. Qt's offscreen platform spares it a display.
    const pid_t player = SpawnProcess(
        Unpacked() + "/usr/bin/tovira", {},
        {"HOME=" + home.str(), "XDG_DATA_HOME=" + home / "data", "TOVIREX_REGISTRY=" + home / "registry",
         "QT_QPA_PLATFORM=offscreen", "TOVIRA_LOOPBACK_ONLY=1", "XDG_RUNTIME_DIR=" + home.str()});
    // Has to stop the test before kill(): a pid of -1 would signal every process the user may
    // signal, and 0 the test's own process group.
    ASSERT_GT(player, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Read once, so that the choice of signal and the assertion below agree even if the file
    // appears just after the deadline. A player that did not start gets SIGKILL, so that waitpid
    // cannot hang on it.
    const bool started = fs::exists(pidFile);
    ::kill(player, started ? SIGTERM : SIGKILL);
    // The child is reaped before the assertion, which returns from the test on failure and would
    // otherwise leave a zombie.
    int status = 0;
    ::waitpid(player, &status, 0);
    ASSERT_TRUE(started) << "no home folder of its own had language files; the installed ones were not found";
    // Dying from SIGTERM does not count: the player must catch the signal and leave with exit code
    // 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PackageTest, ManualPagesRenderWithoutWarningAndNameWhatEachReads) {
    const std::string man = Unpacked() + "/usr/share/man/";
    // Each page's sections, and the options and registry values it must name.
    const std::map<std::string, std::vector<std::string>> pages = {
        {"man1/tovira.1.gz",
         {"HomeDir", "HomeDir1", "ScanSubnets", "PortAuth", "PortDir", "PortFile", "TOVIREX_REGISTRY"}},
        {"man1/tovira-archive.1.gz",
         {"HomeDir1", "PortAuth", "TOVIREX_REGISTRY", "--root", "--server", "--user", "--password", "--cache",
          "--help"}},
        {"man8/kalmor.8.gz",
         {"RegServer", "Service", "UnregServer", "Servername", "HomeDir", "HomeDir1", "Installer",
          "Installer1", "PortAuth", "PortDir", "PortFile", "ListenAddress", "file.cfg", "TOVIREX_REGISTRY",
          "TOVIREX_UNIT_DIR"}},
        {"man8/drovan.8.gz",
         {"RegServer", "Service", "UnregServer", "HomeDir", "Display", "Run", "KernelState", "kernel.pid",
          "started.obs", "TOVIREX_REGISTRY", "TOVIREX_UNIT_DIR"}},
    };
    for (const auto& [page, named] : pages) {
        SCOPED_TRACE(page);
        const std::string errors = *folder / "man.err";
        // -Z stops after formatting, so only diagnostics matter. They go to the errors file, which
        // the shell truncates for each page; it must be empty because warnings alone need not
        // change the exit status.
        const auto rendered = RunShell(
            "LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z " + Quote(man + page) + " >/dev/null",
            errors);
        EXPECT_EQ(rendered.status, 0);
        EXPECT_EQ(ReadBytes(errors), "");
        // -P-cbou turns off colour, bold, overstriking and underlining, which would put control
        // characters inside words. The 200-column line keeps phrases from being wrapped.
        const std::string text =
            RunShell("zcat " + Quote(man + page) + " | groff -man -Tascii -P-cbou -rLL=200n").out;
        for (const char* section :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"}) {
            // Headings are printed at the left margin on a line of their own, so a section name
            // within running text does not count.
            EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
        }
        // The character classes serve as word boundaries that include digits, hyphen and
        // underscore: HomeDir1 does not satisfy HomeDir, nor does a longer option satisfy --root.
        // A plain \b would not work in front of "--".
        for (const std::string& word : named) {
            EXPECT_TRUE(
                std::regex_search(text, std::regex("(^|[^-A-Za-z0-9_])" + word + "($|[^-A-Za-z0-9_])")))
                << word;
        }
    }

    // tovira-archive's page covers every option each command's --help names.
    const std::string tool = Quote(Unpacked() + "/usr/bin/tovira-archive");
    const std::string page = RunShell("zcat " + Quote(man + "man1/tovira-archive.1.gz") +
                                      " | groff -man -Tascii -P-cbou -rLL=200n")
                                 .out;
    const std::set<std::string> documented = [&] {
        std::set<std::string> words;
        // The same pattern is applied to the page and to the help texts, so both sides cut an
        // option at the same place, for example "--root" out of "--root=DIR".
        const std::regex option("--[a-z][-a-z]*");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), option); it != std::sregex_iterator();
             ++it) {
            words.insert(it->str());
        }
        return words;
    }();
    // Takes a command from each usage line that is indented by exactly two spaces and starts with
    // a lower-case name followed by a space.
    const std::regex command("\n  ([a-z-]+) ");
    const std::string usage = RunShell(tool + " --help").out;
    int commands = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), command); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        ++commands;
        // man indents body text by seven columns, which tells a command's entry from mentions
        // elsewhere. The space or newline after the name keeps verify from being satisfied by
        // verify-export.
        EXPECT_TRUE(std::regex_search(page, std::regex("\n       " + name + "[ \n]")))
            << name;  // under COMMANDS
        const std::string help = RunShell(tool + " " + name + " --help").out;
        const std::regex option("--[a-z][-a-z]*");
        for (auto o = std::sregex_iterator(help.begin(), help.end(), option); o != std::sregex_iterator();
             ++o) {
            // Checked in one direction only: the page may name options that no command's help
            // lists.
            EXPECT_EQ(documented.count(o->str()), 1u) << name << " " << o->str();
        }
    }
    // If the usage layout changed and the pattern matched nothing, the loop would pass without
    // checking a single command.
    EXPECT_GT(commands, 0) << usage;
}

TEST_F(PackageTest, DesktopEntryAppStreamMetadataAndIconValidate) {
    const std::string share = Unpacked() + "/usr/share/";
    const auto desktop = Run("desktop-file-validate " + Quote(share + "applications/tovira.desktop"));
    EXPECT_EQ(desktop.status, 0) << desktop.out;
    // The validator can print warnings and still return 0, so its output has to be empty as well.
    EXPECT_EQ(desktop.out, "");
    const auto metainfo = Run("appstreamcli validate --no-net --pedantic " +
                              Quote(share + "metainfo/org.velmaro.tovira.metainfo.xml"));
    EXPECT_EQ(metainfo.status, 0) << metainfo.out;
    // The tree as a whole: the metadata's launchable names the installed desktop entry.
    const auto tree = Run("appstreamcli validate-tree --no-net " + Quote(Unpacked()));
    EXPECT_EQ(tree.status, 0) << tree.out;

    // A bare name, without path or extension, is looked up in the icon theme; it must equal the
    // base name of the two hicolor files checked next.
    EXPECT_NE(ReadBytes(share + "applications/tovira.desktop").find("\nIcon=tovira\n"), std::string::npos);
    EXPECT_NE(ReadBytes(share + "icons/hicolor/scalable/apps/tovira.svg").find("<svg"), std::string::npos);
    // The theme trusts the folder's name for the size, so the picture itself must really be 256 by
    // 256.
    EXPECT_EQ(PngSize(ReadBytes(share + "icons/hicolor/256x256/apps/tovira.png")), std::make_pair(256, 256));
}

TEST_F(PackageTest, CompletionOffersCommandsOptionsAndTheArchivesDays) {
    TempDir archive;
    const std::string tool = Unpacked() + "/usr/bin/tovira-archive";
    // These two demo days with three cameras each are where the dates and the "0 1 2" offered
    // below come from.
    for (const char* date : {"01-05-2026", "02-05-2026"}) {
        ASSERT_EQ(RunShell(Quote(tool) + " demo " + Quote(archive.str()) + " --date " + date +
                           " --cameras 3 --minutes 2 --fps 1 --size 32x32 2>/dev/null")
                      .status,
                  0);
    }
    fs::create_directories(archive / "roots/first-root");
    // Each line: the words typed, the last being the one completed, and what is offered.
    const std::string root = Quote(archive.str());
    // The line is pasted into a bash script as it stands, so shell quoting applies: '' is an empty
    // word being completed, and paths must already be quoted.
    struct Case {
        std::string line;
        std::string offered;
    };
    const std::vector<Case> cases = {
        {"''", "--help cameras days demo export frame play search slots verify verify-export"},
        {"ve", "verify verify-export"},
        {"verify-export --k", "--key"},
        {"frame --", "--at --cache --camera --date --help --out --password --raw --root --server --user"},
        {"demo --",
         "--cameras --date --fps --from --grain --help --minutes --no-gaps --player-home --quality --size"},
        {"search --s", "--sensitivity --server"},
        {"cameras --root " + root + " --date ''", "01-05-2026 02-05-2026"},
        {"slots --root " + root + " --date 02-05-2026 --camera ''", "0 1 2"},
        {"slots --camera 1", "1 10 11 12 13 14 15 16 17 18 19"},
        {"export --size ''", "360x288 720x576"},
        {"export --format ''", "avi mp4"},
        {"cameras --server 127.0.0.1 --date ''", ""},
        {"frame --raw --o", "--out"},
        {"verify --root " + Quote(archive / "roots/first-ro"), archive / "roots/first-root"},
    };
    // offer() sets the variables bash itself would set before calling a completion function. For
    // "offer tool ve" there are two words and COMP_CWORD is 1, the index of "ve". The candidates
    // are joined with spaces and closed by echo, so each case yields exactly one line, even when
    // nothing is offered.
    std::string script = "source /usr/share/bash-completion/bash_completion\nsource " +
                         Quote(Unpacked() + "/usr/share/bash-completion/completions/tovira-archive") + "\n" +
                         "offer() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; "
                         "COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _tovira_archive; "
                         "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '; echo; }\n";
    for (const Case& c : cases) script += "offer " + Quote(tool) + " " + c.line + "\n";
    const std::string file = archive / "complete.sh";
    WriteBytes(file, script);
    // The registry path is never created, so the machine's own settings cannot add days or cameras
    // to what is offered.
    const auto offered =
        RunShell("TOVIREX_REGISTRY=" + Quote(archive / "no-registry") + " bash " + Quote(file));
    ASSERT_EQ(offered.status, 0);
    const std::vector<std::string> lines = Lines(offered.out);
    // An assertion, not an expectation, because the loop below indexes lines by case number.
    ASSERT_EQ(lines.size(), cases.size()) << offered.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Words(lines[i]), Words(cases[i].offered)) << "tovira-archive " << cases[i].line;
    }
}

}  // namespace
}  // namespace tovira::test
