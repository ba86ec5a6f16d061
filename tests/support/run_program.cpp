#include "support/run_program.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("trelk-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path)) break;
    }
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string maskProcessingTime(std::string text) {
    const std::string label = "Processing Time (ms):\n";
    const auto at = text.find(label);
    if (at == std::string::npos) return text;
    const auto valueStart = at + label.size();
    const auto valueEnd = text.find('\n', valueStart);
    return text.replace(valueStart, valueEnd - valueStart, "<ms>");
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory, const std::string& input) {
    ScratchDirectory capture;
    const auto inputPath = capture.path / "stdin";
    const auto outPath = capture.path / "stdout";
    const auto errPath = capture.path / "stderr";
    writeTextFile(inputPath, input);
    std::string command = "cd " + shellQuote(workingDirectory.string()) + " && " + shellQuote(program);
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    command += " < " + shellQuote(inputPath.string()) + " > " + shellQuote(outPath.string()) + " 2> " +
               shellQuote(errPath.string());
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readTextFile(outPath);
    run.err = readTextFile(errPath);
    return run;
}
