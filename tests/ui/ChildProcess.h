#pragma once
// A program started by a test, ended (SIGKILL) and collected when the test is done with it,
// whatever way the test ends.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tovira::test {

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // `environment` entries ("NAME=value") replace or add to this process's environment. With
    // `keepFd`, that descriptor is passed on as descriptor 3.
    bool Start(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {}, int keepFd = -1) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& given : environment) replaced = replaced || given.starts_with(name);
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
        const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) pid_ = -1;
        return pid_ > 0;
    }

    pid_t Pid() const { return pid_; }
    bool Running() {
        Reap(false);
        return pid_ > 0;
    }
    void Signal(int signal) const {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    // The exit code once it has ended within `limit` (-1 when a signal ended it); nullopt when
    // it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            if (Reap(false)) break;
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Reap(true);
    }

  private:
    bool Reap(bool block) {
        int raw = 0;
        const pid_t got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
        if (got != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid_ = -1;
        return true;
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace tovira::test
