/*
 * Registers, unregisters and runs a program whose work is supplied as a ServiceBody. Main picks
 * one path from the command line: Register and Unregister handle two registry keys and the systemd
 * unit, while Run needs the first of those keys and keeps the body going from Start until a stop
 * signal. The LocalService value that -Service writes, together with systemd's environment
 * variables, makes Run act as a service. Run settles asService_ before its first Report, which
 * then goes to syslog or standard output; errors of registration go to standard error through
 * Message.
 */
#include "ServiceShell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Registry.h"
#include "platform/FileLock.h"
#include "platform/Notify.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/Syslog.h"

namespace tovira {
namespace {

constexpr std::string_view kAppIdRoot = "HKEY_CLASSES_ROOT\\AppID\\";
// The default value of a key, as registry export files name it.
constexpr std::string_view kDefaultValue = "@";
constexpr auto kSystemctlTimeout = std::chrono::seconds(90);

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A word of a unit file: quoted, with the characters systemd would otherwise expand escaped.
std::string UnitWord(std::string_view text) {
    // For example, /opt/a b%c becomes "/opt/a b%%c": the quotes keep the space inside one word,
    // and a single '%' would start a specifier.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// One variable is enough, and an empty one counts as unset. Child processes inherit both, so Run
// also asks for LocalService.
bool StartedByManager() {
    const char* notify = std::getenv("NOTIFY_SOCKET");
    const char* invocation = std::getenv("INVOCATION_ID");
    return (notify && *notify) || (invocation && *invocation);
}

}  // namespace

ServiceOption ParseServiceOption(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        line += arg;
    }
    // Each '-' or '/' is tried as the start of an option that must reach the end of the line. In
    // "-x /Service" the mark at 0 leaves "x /Service", which matches nothing, and the one at 3
    // leaves "Service". "-Service now" gives None.
    for (std::size_t at = line.find_first_of("-/"); at != std::string::npos;
         at = line.find_first_of("-/", at + 1)) {
        const std::string_view rest = std::string_view(line).substr(at + 1);
        if (SameText(rest, "RegServer")) return ServiceOption::RegServer;
        if (SameText(rest, "Service")) return ServiceOption::Service;
        if (SameText(rest, "UnregServer")) return ServiceOption::UnregServer;
    }
    return ServiceOption::None;
}

// Type=notify relies on Run: systemd counts the service as started only once READY=1 arrives. The
// description goes in as it is, so it must be a single line.
std::string ServiceUnitText(const ServiceIdentity& identity, const std::string& executable) {
    std::string text = "# Written by \"" + identity.program + " -Service\"; \"" + identity.program +
                       " -UnregServer\" removes it.\n"
                       "[Unit]\n"
                       "Description=" +
                       identity.description +
                       "\n"
                       "Documentation=man:" +
                       identity.program +
                       "(8)\n"
                       "After=network.target\n"
                       "\n"
                       "[Service]\n"
                       "Type=notify\n"
                       "ExecStart=" +
                       UnitWord(executable) +
                       "\n"
                       // A service that ends by a fault, or is ended by the manager for not
                       // becoming ready in time, is started again.
                       "Restart=on-failure\n"
                       "RestartSec=5\n";
    // The service must read the settings the registration was made in, and make new keys alike.
    for (const char* name : {"TOVIREX_REGISTRY", "TOVIREX_REGISTRY_GROUP"}) {
        if (const char* value = std::getenv(name); value && *value) {
            text += "Environment=" + UnitWord(std::string(name) + "=" + value) + "\n";
        }
    }
    // These must precede [Install], since a line belongs to the section header above it.
    text += identity.unitServiceLines;
    text += "\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

CServiceShell::CServiceShell(ServiceIdentity identity, ServiceBody& body)
    : identity_(std::move(identity)), body_(body) {}

std::string CServiceShell::UnitFolder() {
    const char* folder = std::getenv("TOVIREX_UNIT_DIR");
    // Any folder other than the default also keeps systemctl out, as ManagerAnswers compares the
    // two.
    return folder && *folder ? folder : std::string(kDefaultUnitFolder);
}

std::string CServiceShell::UnitPath() const {
    return UnitFolder() + "/" + identity_.program + ".service";
}
std::string CServiceShell::AppIdKey() const {
    return std::string(kAppIdRoot) + identity_.appId;
}
// This key leads from the program's name to the GUID through its AppID value; Run looks only at
// the GUID key.
std::string CServiceShell::ProgramKey() const {
    return std::string(kAppIdRoot) + identity_.program;
}

int CServiceShell::Main(int argc, char** argv) {
    body_.Initialize();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (ParseServiceOption(args)) {
        case ServiceOption::RegServer:
            return Register(false);
        case ServiceOption::Service:
            return Register(true);
        case ServiceOption::UnregServer:
            return Unregister();
        case ServiceOption::None:
            break;
    }
    return Run();
}

void CServiceShell::Report(const std::string& text) const {
    // asService_ is set before the body starts, so threads made in Start may read it here without
    // a lock.
    if (asService_) {
        platform::SystemLogInfo(identity_.name, text);
        return;
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);  // a pipe would otherwise hold the line back
}

void CServiceShell::Message(const std::string& text) const {
    std::fprintf(stderr, "%s: %s\n", identity_.name.c_str(), text.c_str());
}

int CServiceShell::Register(bool asService) {
    // The old unit goes first, so that none is left behind when a service is registered again as a
    // plain program. If it cannot be removed, the registry stays untouched.
    if (Installed() && !Remove()) return 1;
    CRegistry appId, program;
    bool ok = appId.Open(AppIdKey(), true) == CRegistry::Status::Ok &&
              appId.Set(kDefaultValue, identity_.name) == CRegistry::Status::Ok &&
              program.Open(ProgramKey(), true) == CRegistry::Status::Ok &&
              program.Set("AppID", identity_.appId) == CRegistry::Status::Ok;
    if (ok) {
        // Without this a former service would keep LocalService, and Run could still take it for
        // one. On a new key both calls simply find nothing.
        appId.Delete("LocalService");
        appId.Delete("ServiceParameters");
    }
    if (ok && asService) {
        ok = appId.Set("LocalService", identity_.name) == CRegistry::Status::Ok &&
             appId.Set("ServiceParameters", "-Service") == CRegistry::Status::Ok;
    }
    if (!ok) {
        Message("Couldn't write the registration data under " + CRegistry::KeyFile(AppIdKey()));
        return 1;
    }
    return asService && !Install() ? 1 : 0;
}

// Failures are printed but do not stop the rest, and the exit code is 0 regardless.
int CServiceShell::Unregister() {
    for (const std::string& key : {AppIdKey(), ProgramKey()}) {
        // Left in place, for example while another program holds the key's lock.
        if (CRegistry::DeleteKey(key) != CRegistry::Status::Ok) {
            Message("Couldn't remove the registration data under " + CRegistry::KeyFile(key));
        }
    }
    if (Installed()) Remove();
    return 0;
}

bool CServiceShell::Installed() const {
    std::error_code ec;
    return std::filesystem::exists(UnitPath(), ec);
}

bool CServiceShell::ManagerAnswers() const {
    if (UnitFolder() != kDefaultUnitFolder || !platform::SystemdBooted()) return false;
    // The reload is both the test and a needed step: Install calls this after writing the unit, so
    // that systemctl enable finds it.
    return platform::RunProgram({"systemctl", "daemon-reload"}, kSystemctlTimeout) == 0;
}

bool CServiceShell::Install() {
    const std::string executable = platform::SelfExecutablePath();
    std::error_code ec;
    std::filesystem::create_directories(UnitFolder(), ec);
    if (executable.empty() ||
        !platform::ReplaceFileAtomically(UnitPath(), ServiceUnitText(identity_, executable))) {
        Message("Couldn't create service (" + UnitPath() + ")");
        return false;
    }
    // Where systemctl is not asked, the written file alone is success. Enabling does not start the
    // service.
    if (ManagerAnswers() && platform::RunProgram({"systemctl", "enable", identity_.program + ".service"},
                                                 kSystemctlTimeout) != 0) {
        Message("Couldn't create service (systemctl enable failed)");
        return false;
    }
    return true;
}

bool CServiceShell::Remove() {
    body_.BeforeRemove();
    const std::string unit = identity_.program + ".service";
    const bool manager = ManagerAnswers();
    if (manager) {
        // Stop and disable come while the unit file still exists. Their results are ignored, so a
        // unit that was not running or enabled can still be removed.
        platform::RunProgram({"systemctl", "stop", unit}, kSystemctlTimeout);
        platform::RunProgram({"systemctl", "disable", unit}, kSystemctlTimeout);
    }
    std::error_code ec;
    std::filesystem::remove(UnitPath(), ec);
    if (ec) {
        Message("Service could not be deleted (" + UnitPath() + ": " + ec.message() + ")");
        return false;
    }
    if (manager) platform::RunProgram({"systemctl", "daemon-reload"}, kSystemctlTimeout);
    return true;
}

int CServiceShell::Run() {
    CRegistry appId;
    switch (appId.Open(AppIdKey())) {
        case CRegistry::Status::Ok:
            break;
        case CRegistry::Status::AccessDenied:
            Message("registration data cannot be read: " + CRegistry::KeyFile(AppIdKey()));
            return kExitAccessDenied;
        default:
            Message("not registered; run \"" + identity_.program + " -RegServer\" or \"" + identity_.program +
                    " -Service\" first");
            return kExitNotRegistered;
    }
    // Both must hold: a registered service started by hand, with neither variable set, runs as a
    // plain process.
    asService_ = appId.Get("LocalService").has_value() && StartedByManager();

    platform::StopSignals stop;  // before Start: every thread inherits the blocked signals
    if (!stop.Valid()) {
        Report("Handler not installed");
        return 1;
    }
    platform::IgnoreBrokenPipe();
    std::once_flag started;
    // Both callbacks are set before Start, because the body's threads may call them at once.
    // call_once lets Ready come repeatedly or from several threads and still report one start.
    body_.ready_ = [this, &started] {
        std::call_once(started, [this] {
            Report("Service started");
            if (asService_) platform::NotifyServiceManager("READY=1");
        });
    };
    body_.status_ = [this](const std::string& text) {
        Report(text);
        if (asService_) platform::NotifyServiceManager("STATUS=" + text);
    };
    if (!body_.Start()) return 0;
    if (!body_.ReadyLater()) body_.ready_();
    stop.Wait();
    if (asService_) platform::NotifyServiceManager("STOPPING=1");
    body_.Stop();
    // Cleared only after Stop has returned, when the work has ended: a thread could otherwise be
    // calling them meanwhile. ready_ also refers to started, which dies with this function.
    body_.ready_ = nullptr;
    body_.status_ = nullptr;
    if (asService_) Report("Service stopped");
    return 0;
}

}  // namespace tovira
