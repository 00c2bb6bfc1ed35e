// drovan: the recorder supervisor service.

#include "ServiceShell.h"
#include "SupervisorService.h"

int main(int argc, char** argv) {
    static const tovira::ServiceIdentity kIdentity{
        "Drovan", "drovan", "{8B2E4D71-C3A9-4F06-9E5B-17D0A6C4F2E8}",
        "Drovan: starts the recorder kernel and starts or ends the recorder's programs on request",
        // Stopping the supervisor leaves the recorder's programs running; only removal ends the kernel.
        "KillMode=process\n"};
    const tovira::CServiceShell* reporter = nullptr;  // the shell, once made: it needs the body first
    tovira::drovan::CSupervisorService service(
        [&reporter](const std::string& text) { reporter->Report(text); });
    tovira::CServiceShell shell(kIdentity, service);
    reporter = &shell;
    return shell.Main(argc, argv);
}
