// A second process for tests of window messages: started from a program path with its output
// going to files, and waited for while this process keeps serving its own windows. The child
// never outlives the test: it is killed when the test lets go of it, and by the kernel when the
// test process dies first (even if that happens before the child has set itself up).
#pragma once

#include "platform/WindowMessages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pictavo::test {

// In a child just forked from parent: asks for SIGKILL when the parent dies. The parent may already
// have died before the request was made, so that is checked after it.
inline void DieWithParent(pid_t parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
}

// A child process owned by the test: killed and reaped when destroyed unless it was reaped before.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() { Kill(); }
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            Kill();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // The exit code once the child has ended (-2 when it died of a signal); nothing while it runs.
    std::optional<int> Reap() {
        if (pid_ <= 0) return std::nullopt;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got != pid_) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Forks a child that dies with this process; the child runs body() and ends with its result.
template <class Body>
ChildProcess ForkChild(Body body) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return ChildProcess(pid);
    DieWithParent(parent);
    _exit(body());
}

// Starts program with args; stdout and stderr go to the given files when not empty.
inline ChildProcess SpawnProcess(const std::string& program, std::vector<std::string> args,
                                 const std::filesystem::path& out = {},
                                 const std::filesystem::path& err = {}) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return ForkChild([&] {
        auto redirect = [](const std::filesystem::path& file, int target) {
            if (file.empty()) return;
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, target);
        };
        redirect(out, STDOUT_FILENO);
        redirect(err, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        return 127;
    });
}

// Serves this process's windows until the child ends; its exit code (-1 on a time-out, after
// which the child is killed; -2 when it died of a signal).
inline int ServeUntilExit(ChildProcess& child, std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto code = child.Reap()) return *code;
        PumpWindowMessages(20);
    }
    child.Kill();
    return -1;
}

inline int ServeUntilExit(ChildProcess&& child, std::chrono::seconds patience = std::chrono::seconds(20)) {
    return ServeUntilExit(child, patience);
}

}  // namespace pictavo::test
