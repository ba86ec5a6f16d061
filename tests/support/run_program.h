// Runs the built trelk program in a scratch directory, feeding standard input and capturing its outputs.
#pragma once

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

void writeTextFile(const std::filesystem::path& path, const std::string& text);

// The whole file, or an empty string when it does not exist.
std::string readTextFile(const std::filesystem::path& path);

// The text with the value below "Processing Time (ms):" replaced by "<ms>",
// the one part of a run's output that may differ between runs.
std::string maskProcessingTime(std::string text);

// Runs `program arguments...` with workingDirectory as its working directory and input on standard input.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory, const std::string& input);
