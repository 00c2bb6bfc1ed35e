/*
 * Turns the source options into a reader whose roots are set, or throws with the one line to
 * print. With --server it resolves the name, logs in through the same authorization code the
 * dialog uses, and takes the roots from the server's reply. Otherwise the roots come from --root
 * or, failing that, the registry. Wrong option combinations throw UsageError, while a source that
 * cannot be used throws SourceError.
 */
#include "Source.h"

#include "ArchiveRoots.h"
#include "net/Discovery.h"
#include "net/RemoteArchiveAccess.h"

namespace tovira::tool {

namespace {

// How long the tool waits for the server to accept, as the connection dialog's time-out box.
constexpr int kConnectTimeoutMs = 5'000;

// The authorization dialog's part answered from the command line; messages are kept for the
// one line the tool prints.
class CommandLineView final : public DiscoveryView {
  public:
    CommandLineView(std::string user, std::string password)
        : user_(std::move(user)), password_(std::move(password)) {}
    std::optional<TextId> message;

    // A later message replaces an earlier one, so OpenServer sees the last.
    void ShowMessage(TextId text) override { message = text; }
    void ClearServers() override {}
    void AddServer(const wire::ServerRecord&) override {}
    void SetProgress(int) override {}
    void SetButtonsEnabled(bool) override {}
    // Gives the same pair however often it is asked, and never reports a cancelled dialog.
    bool AskCredentials(std::string& user, std::string& password) override {
        user = user_;
        password = password_;
        return true;
    }

  private:
    std::string user_, password_;
};

std::unique_ptr<ArchiveReader> OpenServer(const Args& args) {
    if (!args.Has("user") || !args.Has("password")) throw UsageError{"--server needs --user and --password"};
    const std::string server = args.Require("server");
    const auto address = platform::ResolveIPv4(server);
    if (!address) throw SourceError{"server " + server + ": no such address"};
    const std::string where = "server " + platform::FormatIPv4(*address);
    const std::string user = args.Require("user");

    CommandLineView view(user, args.Require("password"));
    const AuthOutcome outcome = Authorize(view, *address, kConnectTimeoutMs);
    switch (outcome.kind) {
        case AuthOutcome::Kind::Refused:
            throw SourceError{where + " refused user '" + user +
                              "' (wrong name or password, or this address is not admitted)"};
        // The most exact reason goes first: the outcome's own detail, then the message the view
        // kept. If no message was shown, the optional equals neither id and the last throw is
        // reached.
        case AuthOutcome::Kind::Failed:
            if (!outcome.detail.empty()) throw SourceError{where + ": " + outcome.detail};
            if (view.message == TextId::ServerUnreachable)
                throw SourceError{where + ": cannot connect to its authorization service"};
            if (view.message == TextId::RequestNotSent)
                throw SourceError{where + ": the authorization request could not be sent"};
            throw SourceError{where + ": the authorization reply did not arrive whole"};
        case AuthOutcome::Kind::Authorized:
            break;
    }
    // An accepted login without roots is an error too, as there would be nothing to read.
    if (outcome.roots.empty()) throw SourceError{where + " has no archive root folders"};
    // The reader gets the resolved address, not the name as typed, so it talks to the same address
    // that authorized the user.
    auto reader = std::make_unique<ArchiveReader>(
        std::make_shared<RemoteArchiveAccess>(platform::FormatIPv4(*address)));
    reader->SetRoots(outcome.roots);
    return reader;
}

}  // namespace

std::unique_ptr<ArchiveReader> OpenSource(const Args& args) {
    if (args.Has("server")) {
        if (args.Has("root")) throw UsageError{"--root and --server exclude each other"};
        return OpenServer(args);
    }
    // Without --server these would have no effect, so they are rejected rather than ignored.
    if (args.Has("user") || args.Has("password") || args.Has("cache")) {
        throw UsageError{"--user, --password and --cache belong with --server"};
    }
    std::vector<std::string> roots = args.All("root");
    // The registry is read only when no --root is given; a single --root replaces its whole list.
    if (roots.empty()) {
        const archive::RootsResult found = archive::ReadArchiveRoots();
        // Each error throws, so the roots below are taken only after None.
        switch (found.error) {
            case archive::RootsResult::Error::None:
                break;
            case archive::RootsResult::Error::KeyMissing:
                throw SourceError{"registry key " + CRegistry::KeyFile(CRegistry::kSharedKey) +
                                  " cannot be opened; give --root DIR"};
            case archive::RootsResult::Error::KeyAccessDenied:
                throw SourceError{"registry key " + CRegistry::KeyFile(CRegistry::kSharedKey) +
                                  ": access denied"};
            case archive::RootsResult::Error::NoHomeDir1:
                throw SourceError{"registry value HomeDir1 cannot be read; give --root DIR"};
        }
        roots = found.roots;
    }
    auto reader = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
    reader->SetRoots(std::move(roots));
    return reader;
}

}  // namespace tovira::tool
