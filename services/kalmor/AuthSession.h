#pragma once
// One connection of the discovery and authorization server: one request, one reply.

#include <string>

#include "Authorizer.h"
#include "Streams.h"

namespace tovira::kalmor {

enum class AuthOutcome { NoDecision, Refused, Authorized };

// `serverName` is in Windows-1251; empty announces "NONAME".
AuthOutcome ServeAuthConnection(ByteStream& stream, IPv4 peer, const std::string& serverName,
                                Authorizer& authorizer);

}  // namespace tovira::kalmor
