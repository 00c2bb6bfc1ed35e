#pragma once
// The shell of a service program: registration and removal through the command line, and a run
// either under the service manager (systemd: readiness on NOTIFY_SOCKET, reports to syslog) or
// as a plain process (reports to standard output). SIGTERM and SIGINT are the stop control.
//
//   prog -RegServer    registration data only (a plain program)
//   prog -Service      registration data as a service, and the unit <program>.service
//   prog -UnregServer  removes both
//   prog               runs; needs the registration data

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

struct ServiceIdentity {
    std::string name;         // service name: reports, registration data ("Kalmor")
    std::string program;      // executable and unit name ("kalmor")
    std::string appId;        // fixed GUID in braces, distinct for each service program
    std::string description;  // the unit's Description
    // Further lines of the unit's [Service] section, each ending in a newline; empty for none.
    std::string unitServiceLines = {};
};

// What the shell runs between the start and the stop control.
class ServiceBody {
  public:
    virtual ~ServiceBody() = default;
    // Before the command line is examined, whatever the option.
    virtual void Initialize() {}
    // Starts the work. The stop signals are already blocked, so threads started here inherit that.
    // False ends the run with exit code 0 (the body has logged why).
    virtual bool Start() = 0;
    // After the stop control: ends the work and returns when it has ended.
    virtual void Stop() = 0;
    // Before an installed service is removed: by -UnregServer, and by the removal that precedes
    // every registration.
    virtual void BeforeRemove() {}
    // True for a body that is not serving in full when Start returns (a port still to be bound):
    // it calls Ready() once it is, and only then is the service reported started.
    virtual bool ReadyLater() const { return false; }

  protected:
    // From any thread, after Start has begun; the first call counts.
    void Ready() const {
        if (ready_) ready_();
    }
    // A line on what the service lacks (a port not served): the service manager's status, or
    // standard output for a plain process.
    void Status(const std::string& text) const {
        if (status_) status_(text);
    }

  private:
    friend class CServiceShell;
    // Set by the shell before Start.
    std::function<void()> ready_;
    std::function<void(const std::string&)> status_;
};

enum class ServiceOption { None, RegServer, Service, UnregServer };
// The arguments after the program name are one command line; an option is the text after a '-'
// or '/' up to the end of that line, compared without regard to case, so it counts only when it
// ends the line.
ServiceOption ParseServiceOption(const std::vector<std::string>& args);

// The unit file that -Service writes.
std::string ServiceUnitText(const ServiceIdentity& identity, const std::string& executable);

class CServiceShell {
  public:
    static constexpr std::string_view kDefaultUnitFolder = "/etc/systemd/system";
    // Exit codes of a run whose registration data cannot be read, as the system error numbers.
    static constexpr int kExitNotRegistered = 2;
    static constexpr int kExitAccessDenied = 5;

    CServiceShell(ServiceIdentity identity, ServiceBody& body);
    CServiceShell(const CServiceShell&) = delete;
    CServiceShell& operator=(const CServiceShell&) = delete;

    int Main(int argc, char** argv);

    // To syslog when running as a service, otherwise to standard output.
    void Report(const std::string& text) const;
    bool RunningAsService() const { return asService_; }

    // $TOVIREX_UNIT_DIR, default /etc/systemd/system.
    static std::string UnitFolder();
    std::string UnitPath() const;
    std::string AppIdKey() const;
    std::string ProgramKey() const;

  private:
    int Register(bool asService);
    int Unregister();
    int Run();

    bool Installed() const;
    bool Install();
    bool Remove();
    // systemctl is asked only for the system's own unit folder of a systemd-booted machine.
    bool ManagerAnswers() const;
    void Message(const std::string& text) const;

    ServiceIdentity identity_;
    ServiceBody& body_;
    bool asService_ = false;  // main thread only
};

}  // namespace tovira
