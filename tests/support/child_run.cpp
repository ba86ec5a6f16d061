#include "support/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Adds what the terminal holds now to shown, waiting up to milliseconds for it.
void readTerminal(ChildRun& child, int milliseconds) {
    if (child.terminal < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    pollfd ready{child.terminal, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return;
    char buffer[4096];
    const ssize_t got = read(child.terminal, buffer, sizeof buffer);
    if (got > 0) {
        child.shown.append(buffer, static_cast<std::size_t>(got));
    } else {
        // The child closed its side: nothing more will come.
        close(child.terminal);
        child.terminal = -1;
    }
}

}  // namespace

ChildRun::~ChildRun() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
}

void startChild(ChildRun& child, const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& workingDirectory, const std::filesystem::path& outFile,
                const std::filesystem::path& errFile) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string directory = workingDirectory.string();
    const std::string out = outFile.string();
    const std::string err = errFile.string();
    int terminalSide = -1;
    if (err.empty()) {
        child.terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(child.terminal);
        unlockpt(child.terminal);
        terminalSide = open(ptsname(child.terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    child.pid = fork();
    if (child.pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGINT, &standard, nullptr);
        sigaction(SIGTERM, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(directory.c_str()) != 0) _exit(126);
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = err.empty() ? terminalSide : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || error < 0) _exit(126);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (terminalSide >= 0) close(terminalSide);
}

bool childHasEnded(const ChildRun& child) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
}

bool waitForShown(ChildRun& child, const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (child.shown.find(text) == std::string::npos) {
        if (Clock::now() >= end || child.terminal < 0) return child.shown.find(text) != std::string::npos;
        readTerminal(child, 50);
    }
    return true;
}

int waitForChild(ChildRun& child, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            while (child.terminal >= 0) readTerminal(child, 10);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 256 + WTERMSIG(status) : -1;
        }
        if (Clock::now() >= end) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            child.pid = -1;
            return -1;
        }
        readTerminal(child, 20);
    }
}
