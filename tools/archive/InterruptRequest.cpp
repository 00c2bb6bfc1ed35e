/*
 * Turns SIGINT and SIGTERM into one process-wide flag that the constructor clears and working
 * loops poll through Asked.
 */
#include "InterruptRequest.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> asked{false};

extern "C" void AskToStop(int) {
    asked = true;
}

}  // namespace

namespace tovira::tool {

InterruptRequest::InterruptRequest() {
    asked = false;
    std::signal(SIGINT, AskToStop);
    std::signal(SIGTERM, AskToStop);
}

// The flag keeps its value, so Asked still answers afterwards.
InterruptRequest::~InterruptRequest() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool InterruptRequest::Asked() {
    return asked;
}

}  // namespace tovira::tool
