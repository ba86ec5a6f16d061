// Runs the built program as a child process that a test can signal mid-run, its standard error on a pseudo-terminal when asked.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct ChildRun {
    pid_t pid = -1;
    int terminal = -1;  // the pseudo-terminal's master side, or -1
    std::string shown;  // what the child wrote to the terminal so far
    ChildRun() = default;
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ~ChildRun();
};

// Starts `program arguments...` in workingDirectory with standard input from
// /dev/null, standard output into outFile and standard error into errFile, or
// onto a new pseudo-terminal when errFile is empty. SIGINT and SIGTERM have
// their default handling in the child, whatever the test's own is.
void startChild(ChildRun& child, const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& workingDirectory, const std::filesystem::path& outFile,
                const std::filesystem::path& errFile);

// Reads the terminal until text has appeared in it or seconds have passed. True when it appeared.
bool waitForShown(ChildRun& child, const std::string& text, double seconds);

// True once the child has ended; it is left for waitForChild to collect.
bool childHasEnded(const ChildRun& child);

// Waits up to seconds for the child to end, reading its terminal meanwhile.
// Its exit status, or 256 + the signal that ended it; -1 when it was still
// running (it is then killed).
int waitForChild(ChildRun& child, double seconds);
