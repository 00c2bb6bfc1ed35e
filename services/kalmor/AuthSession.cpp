/*
 * Reads one command byte, answers it and returns an outcome from which AuthServer::Work adjusts
 * the address's back-off.
 */
#include "AuthSession.h"

namespace tovira::kalmor {

AuthOutcome ServeAuthConnection(ByteStream& stream, IPv4 peer, const std::string& serverName,
                                Authorizer& authorizer) {
    std::uint8_t command = 0;
    if (!stream.ReceiveExact({&command, 1}, ByteStream::Wait::NextRequest)) return AuthOutcome::NoDecision;
    if (command == wire::kCommandServerName) {
        const std::string name = serverName.empty() ? std::string("NONAME") : serverName;
        stream.Send({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    } else if (command == wire::kCommandAuthorize) {
        // A request cut short is decided on what arrived, the rest zero; one that never came is not.
        std::array<std::uint8_t, wire::kAuthRequestSize> bytes{};
        const std::size_t got = stream.Receive(bytes, ByteStream::Wait::RestOfRequest);
        if (got == 0) return AuthOutcome::NoDecision;
        const wire::AuthReply reply = authorizer.Authorize(wire::DecodeAuthRequest(bytes), peer);
        stream.Send(wire::EncodeAuthReply(reply));
        // Only a negative count is a refusal; an admitted peer with no roots to list, count 0, is
        // still Authorized.
        return reply.count < 0 ? AuthOutcome::Refused : AuthOutcome::Authorized;
    }
    // Name queries and unknown commands both end here, so neither raises nor clears an address's
    // back-off; an unknown command gets no reply.
    return AuthOutcome::NoDecision;
}

}  // namespace tovira::kalmor
