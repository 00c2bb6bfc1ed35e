// kalmor: the recording server's network service.

#include "NetworkService.h"
#include "ServiceShell.h"

int main(int argc, char** argv) {
    static const tovira::ServiceIdentity kIdentity{
        "Kalmor", "kalmor", "{3F6A1C2E-5B7D-4E90-A1C3-8D2F4B6E7A15}",
        "Kalmor: server name, authorization and archive file services of the recording server"};
    // Declared before the shell that is handed it, so it is destroyed after the shell; the
    // identity is static and outlives both.
    tovira::kalmor::CNetworkService service;
    tovira::CServiceShell shell(kIdentity, service);
    return shell.Main(argc, argv);
}
