#include "io/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
        const std::string temporary = createTemporaryBeside(target);
        if (temporary.empty()) {
            err << "Error opening file " << path << std::endl;
            return false;
        }
        file.writePath = temporary;
        file.finalPath = target;
    }
    file.stream.open(file.writePath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (file.stream.is_open()) return true;
    removeTemporary(file);
    err << "Error opening file " << path << std::endl;
    return false;
}

bool finishOutputFile(OutputFile& file, std::ostream& err) {
    file.stream.flush();
    if (!file.stream) {
        err << "Error writing file " << file.path << ": the data could not be written completely" << std::endl;
        file.stream.close();
        removeTemporary(file);
        return false;
    }
    file.stream.close();
    if (file.stream.fail()) {
        err << "Error closing file " << file.path << ": the data may be incomplete" << std::endl;
        removeTemporary(file);
        return false;
    }
    if (file.finalPath.empty()) return true;
    std::error_code error;
    fs::rename(file.writePath, file.finalPath, error);
    if (!error) return true;
    err << "Error writing file " << file.path << ": it could not be replaced (" << error.message() << ")"
        << std::endl;
    removeTemporary(file);
    return false;
}
