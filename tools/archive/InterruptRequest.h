#pragma once
// Ctrl-C and SIGTERM as a request to stop, for the commands that end their work cleanly: taken
// while an object lives, the default handling back when it goes.

namespace tovira::tool {

class InterruptRequest {
  public:
    InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;
    ~InterruptRequest();
    static bool Asked();
};

}  // namespace tovira::tool
