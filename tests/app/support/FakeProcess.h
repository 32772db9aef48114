// A second process for tests of window messages: started from a program path with its output
// going to files, killed if the test process dies, and waited for while this process keeps
// serving its own windows.
#pragma once

#include "platform/WindowMessages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pictavo::test {

// Starts program with args; stdout and stderr go to the given files when not empty.
inline pid_t SpawnProcess(const std::string& program, std::vector<std::string> args,
                          const std::filesystem::path& out = {}, const std::filesystem::path& err = {}) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that failed or hung
    auto redirect = [](const std::filesystem::path& file, int target) {
        if (file.empty()) return;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, target);
    };
    redirect(out, STDOUT_FILENO);
    redirect(err, STDERR_FILENO);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Serves this process's windows until the child ends; its exit code (-1 on a time-out, after
// which the child is killed; -2 when it died of a signal).
inline int ServeUntilExit(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        PumpWindowMessages(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace pictavo::test
