#pragma once
// Starting a program of this build from a test: its arguments, environment, working folder and,
// when asked, a pipe from its standard output. The caller owns the PID and stops it.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tovira::test {

// The PID, or -1 when the program could not be started. With `outputFd` the read end of a pipe
// from its standard output is stored there.
inline pid_t SpawnProcess(const std::string& path, std::vector<std::string> argv,
                          std::vector<std::string> env, const std::string& folder = {},
                          int* outputFd = nullptr) {
    argv.insert(argv.begin(), path);
    const auto pointers = [](std::vector<std::string>& words) {
        std::vector<char*> p;
        for (auto& w : words) p.push_back(w.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (outputFd) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (outputFd) {
        close(pipeFds[1]);
        *outputFd = pipeFds[0];
    }
    return rc == 0 ? pid : -1;
}

}  // namespace tovira::test
