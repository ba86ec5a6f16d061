#include "io/output_file.h"

#include "io/input_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where a complete file should end up: the target of path, symbolic links
// followed, when that is (or will be) a regular file we may replace; empty
// when path must be written in place.
std::string replaceableTarget(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        // A dangling link is written through in place, like a plain open would.
        return fs::is_symlink(fs::symlink_status(path, error)) ? std::string() : path;
    }
    if (status.type() != fs::file_type::regular) return {};
    const fs::path target = fs::canonical(path, error);
    if (error) return {};
    // A file we may not write stays unwritable: a plain open fails on it too.
    if (::access(target.c_str(), W_OK) != 0) return {};
    return target.string();
}

// Creates an empty temporary file next to target with the mode the final file should have.
std::string createTemporaryBeside(const std::string& target) {
    const fs::path targetPath(target);
    const fs::path directory = targetPath.has_parent_path() ? targetPath.parent_path() : fs::path(".");
    std::string pattern = (directory / ("." + targetPath.filename().string() + ".trelk-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) return {};
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(descriptor, mode);
    ::close(descriptor);
    return std::string(name.data());
}

// The system's reason for errno, starting in lower case to follow "Error: ".
std::string reasonFor(int error) {
    std::string reason = error != 0 ? std::strerror(error) : "the data could not be written completely";
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && (reason.size() < 2 || reason[1] < 'A' || reason[1] > 'Z')) {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

// The first line names the path exactly as scripts may match it; the second,
// starting with "Error: ", gives the reason.
void reportFailure(std::ostream& err, const char* what, const std::string& path, const std::string& reason) {
    err << what << ' ' << printableText(path) << '\n' << "Error: " << reason << std::endl;
}

void removeTemporary(const OutputFile& file) {
    if (file.finalPath.empty()) return;
    std::error_code ignored;
    fs::remove(file.writePath, ignored);
}

}  // namespace

std::string outputPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool openOutputFile(OutputFile& file, const std::string& path, std::ostream& err) {
    file.path = path;
    file.writePath = path;
    file.finalPath.clear();
    const std::string target = replaceableTarget(path);
    if (!target.empty()) {
        errno = 0;
        const std::string temporary = createTemporaryBeside(target);
        if (temporary.empty()) {
            reportFailure(err, "Error opening file", path, reasonFor(errno));
            return false;
        }
        file.writePath = temporary;
        file.finalPath = target;
    }
    errno = 0;
    file.stream.open(file.writePath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (file.stream.is_open()) {
        // A failed write sets errno; finishOutputFile takes the reason from it.
        errno = 0;
        return true;
    }
    const int openError = errno;
    removeTemporary(file);
    reportFailure(err, "Error opening file", path, reasonFor(openError));
    return false;
}

bool finishOutputFile(OutputFile& file, std::ostream& err) {
    file.stream.flush();
    if (!file.stream) {
        const int writeError = errno;
        file.stream.close();
        removeTemporary(file);
        reportFailure(err, "Error writing file", file.path, reasonFor(writeError));
        return false;
    }
    errno = 0;
    file.stream.close();
    if (file.stream.fail()) {
        const int closeError = errno;
        removeTemporary(file);
        reportFailure(err, "Error writing file", file.path,
                      closeError != 0 ? reasonFor(closeError) : "the file could not be closed; the data may be incomplete");
        return false;
    }
    if (file.finalPath.empty()) return true;
    std::error_code error;
    fs::rename(file.writePath, file.finalPath, error);
    if (!error) return true;
    removeTemporary(file);
    reportFailure(err, "Error writing file", file.path, "it could not be replaced: " + reasonFor(error.value()));
    return false;
}
