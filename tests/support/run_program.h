// Runs the built trelk program in a scratch directory, feeding standard input and capturing its outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// A fresh empty directory under the system's temporary directory, removed on destruction.
struct ScratchDirectory {
    std::filesystem::path path;
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

// Makes directory the working directory for the scope, and restores the earlier one.
struct WorkingDirectoryScope {
    std::filesystem::path previous;
    explicit WorkingDirectoryScope(const std::filesystem::path& directory);
    ~WorkingDirectoryScope();
    WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
    WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;
};

void writeTextFile(const std::filesystem::path& path, const std::string& text);

// The whole file, or an empty string when it does not exist.
std::string readTextFile(const std::filesystem::path& path);

// The text with the value below "Processing Time (ms):" replaced by "<ms>",
// the one part of a run's output that may differ between runs.
std::string maskProcessingTime(std::string text);

// How runProgram starts the program, beyond its arguments.
struct RunOptions {
    // Run as the unprivileged user "nobody" when the tests run as root, whom
    // file permissions do not stop; as the current user otherwise.
    bool withoutPrivileges = false;
    // When above 0, writing past this many bytes into any regular file fails
    // (EFBIG, with SIGXFSZ ignored). Standard output and error are files too.
    std::uint64_t fileSizeLimit = 0;
};

// Empty when runs withoutPrivileges are possible here; otherwise why not.
std::string withoutPrivilegesUnavailable();

// Runs `program arguments...` with workingDirectory as its working directory and input on standard input.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory, const std::string& input,
                      const RunOptions& options = {});
