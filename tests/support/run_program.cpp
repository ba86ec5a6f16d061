/*
 * Gives tests scratch directories, text file helpers and a way to run a program through the shell.
 * runProgram puts the input in a file, builds one command line with optional limits and dropped
 * privileges, and reads the captured output back before its scratch directory goes. Every path and
 * argument passes through shellQuote, so spaces and quotes reach the program unchanged.
 */
#include "support/run_program.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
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

const char* const unprivilegedUser = "nobody";

// The command that runs what follows it as the unprivileged user, with no supplementary groups.
std::string dropPrivilegesCommand() {
    // The user must exist, which withoutPrivilegesUnavailable checks when the tests run as root.
    const passwd* user = getpwnam(unprivilegedUser);
    return "setpriv --reuid=" + std::to_string(user->pw_uid) + " --regid=" + std::to_string(user->pw_gid) +
           " --clear-groups -- ";
}

}  // namespace

std::string withoutPrivilegesUnavailable() {
    // Other users have no privileges to drop, so neither the user nor setpriv is needed.
    if (geteuid() != 0) return "";
    if (getpwnam(unprivilegedUser) == nullptr) return "there is no user \"nobody\"";
    if (std::system("command -v setpriv > /dev/null 2>&1") != 0) return "setpriv (util-linux) is not installed";
    return "";
}

ScratchDirectory::ScratchDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("trelk-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
        // create_directory returns false for a directory that already exists, so the loop goes on
        // until this object has made its own; other errors throw.
        if (std::filesystem::create_directory(path)) break;
    }
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // A test may have taken away the owner's rights to the directory, which would stop its
    // removal. The error codes keep the destructor from throwing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

// The working directory belongs to the whole process, so other threads see the change too.
WorkingDirectoryScope::WorkingDirectoryScope(const std::filesystem::path& directory)
    : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
}

WorkingDirectoryScope::~WorkingDirectoryScope() { std::filesystem::current_path(previous); }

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
    // If no newline follows the value, the count is huge and replace stops at the end of the text.
    return text.replace(valueStart, valueEnd - valueStart, "<ms>");
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory, const std::string& input,
                      const RunOptions& options) {
    ScratchDirectory capture;
    const auto inputPath = capture.path / "stdin";
    const auto outPath = capture.path / "stdout";
    const auto errPath = capture.path / "stderr";
    writeTextFile(inputPath, input);
    std::string command = "cd " + shellQuote(workingDirectory.string()) + " && ";
    if (options.fileSizeLimit > 0) {
        // An ignored SIGXFSZ stays ignored across exec, so writes fail instead of killing the program.
        command += "trap '' XFSZ && prlimit --fsize=" + std::to_string(options.fileSizeLimit) + " -- ";
    }
    // The shell opens the redirections below before setpriv starts, so the unprivileged user needs
    // no access to the capture directory.
    if (options.withoutPrivileges && geteuid() == 0) command += dropPrivilegesCommand();
    command += shellQuote(program);
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    command += " < " + shellQuote(inputPath.string()) + " > " + shellQuote(outPath.string()) + " 2> " +
               shellQuote(errPath.string());
    const int status = std::system(command.c_str());
    ProgramRun run;
    // This is the shell's status: the program's own, or that of an earlier step such as cd when it
    // failed and the program never ran.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readTextFile(outPath);
    run.err = readTextFile(errPath);
    return run;
}
