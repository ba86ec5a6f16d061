/*
 * Streams bytes through a 64 KiB buffer into a temporary file in the target's own directory, and
 * puts that file in the target's place once it is complete. A caller opens an OutputFile, writes
 * to its stream and ends with finishOutputFile, which renames the file at once or hands it to the
 * output set. Until that hand-over the OutputFile owns the temporary file, and its destructor
 * removes it if the caller leaves early.
 */
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "io/error_line.h"
#include "io/input_error.h"
#include "io/output_set.h"
#include "io/temporary_files.h"

namespace fs = std::filesystem;

namespace {

// The system's reason for errno, starting in lower case to follow "Error: ".
std::string reasonFor(int error) {
    std::string reason = error != 0 ? std::strerror(error) : "the data could not be written completely";
    // A second capital marks an abbreviation, which keeps its case: "No space" becomes "no space",
    // "RPC" stays.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        (reason.size() < 2 || reason[1] < 'A' || reason[1] > 'Z')) {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

// The heading names the path exactly as scripts may match it.
[[noreturn]] void throwLost(const char* what, const std::string& path, const std::string& reason) {
    throw OutputsLost({{std::string(what) + ' ' + printableText(path), reason}});
}

// Unlinks before unregistering, so that a signal in between still finds the file registered.
// Resetting the fields leaves the destructor nothing to do a second time.
void closeAndRemove(OutputFile& file) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    file.descriptor = -1;
    file.buffer.attach(-1);
    if (!file.temporaryPath.empty()) ::unlink(file.temporaryPath.c_str());
    unregisterTemporaryFile(file.slot);
    file.slot = -1;
    file.temporaryPath.clear();
}

std::string kindProblem(mode_t mode, const char* prefix) {
    if (S_ISDIR(mode)) return std::string(prefix) + "a directory";
    return std::string(prefix) + "a device, pipe or socket, not a regular file";
}

}  // namespace

// The base is initialised first, so the reason is copied before files is moved from.
OutputsLost::OutputsLost(std::vector<LostOutput> files)
    : TrelkError(ErrorKind::failed, files.empty() ? std::string() : files.front().reason), files_(std::move(files)) {}

void writeLostOutputs(std::ostream& err, const OutputsLost& lost) {
    for (const LostOutput& file : lost.files()) {
        err << file.heading << '\n';
        writeErrorLine(err, file.reason);
    }
    err.flush();
}

DescriptorBuffer::DescriptorBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

// Loops because write may take only part of the bytes, and repeats a call that a signal
// interrupted. After an error the rest is dropped, and since error_ is not cleared, later drains
// write nothing and fail too.
bool DescriptorBuffer::drain() {
    const char* next = pbase();
    const char* const end = pptr();
    while (next < end && error_ == 0) {
        const ssize_t written = ::write(descriptor_, next, static_cast<std::size_t>(end - next));
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
        } else if (written == 0) {
            error_ = EIO;
        } else {
            next += written;
        }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
}

// An eof argument asks only for draining, and not_eof turns it into a value that means success.
DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// Drains only when the buffer is full and more bytes are waiting: 100000 bytes into an empty one
// copy 65536, drain, then copy 34464, which stay buffered.
std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        const std::streamsize room = epptr() - pptr();
        if (room == 0) {
            if (!drain()) return done;
            continue;
        }
        const std::streamsize part = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

OutputFile::~OutputFile() {
    if (descriptor >= 0 || !temporaryPath.empty()) closeAndRemove(*this);
}

std::string outputPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// A failed lstat passes as no problem; if the directory is missing, creating the temporary file
// reports it.
std::string outputPathProblem(const std::string& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return {};
    if (S_ISREG(entry.st_mode)) return {};
    if (!S_ISLNK(entry.st_mode)) return kindProblem(entry.st_mode, "is ");
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return {};
    return kindProblem(target.st_mode, "is a link to ");
}

void openOutputFile(OutputFile& file, const std::string& path) {
    file.path = path;
    const std::string problem = outputPathProblem(path);
    if (!problem.empty()) throwLost("Error opening file", path, problem);
    const fs::path given(path);
    // A rename works only within one file system, hence the same directory: "out/map.svg" gets
    // "out/.map.svg.trelk-XXXXXX", whose X's mkostemp overwrites in place.
    const fs::path directory = given.has_parent_path() ? given.parent_path() : fs::path(".");
    const std::string pattern = (directory / ("." + given.filename().string() + ".trelk-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Creating and registering the file is one step for a signal.
    holdSignalExit();
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    const int createError = errno;
    if (descriptor >= 0) file.slot = registerTemporaryFile(name.data());
    releaseSignalExit();
    if (descriptor < 0) throwLost("Error opening file", path, reasonFor(createError));
    file.descriptor = descriptor;
    file.temporaryPath = name.data();
    file.buffer.attach(descriptor);
    // A replaced regular file keeps its mode; anything new gets the usual one.
    struct stat existing {};
    mode_t mode = 0;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(descriptor, mode);
}

void finishOutputFile(OutputFile& file) {
    file.stream.flush();
    if (!file.stream || file.buffer.error() != 0) {
        const int writeError = file.buffer.error();
        closeAndRemove(file);
        throwLost("Error writing file", file.path, reasonFor(writeError));
    }
    // EINVAL means the file does not support syncing, so it is not treated as a lost write.
    if (::fsync(file.descriptor) != 0 && errno != EINVAL) {
        const int syncError = errno;
        closeAndRemove(file);
        throwLost("Error writing file", file.path, reasonFor(syncError));
    }
    // Forgotten before the close, so that closeAndRemove does not close the same number again
    // after a failure; another file may hold it by then.
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    file.buffer.attach(-1);
    if (::close(descriptor) != 0) {
        const int closeError = errno;
        closeAndRemove(file);
        throwLost("Error writing file", file.path,
                  closeError != 0 ? reasonFor(closeError) : "the file could not be closed; the data may be incomplete");
    }
    // The output takes over the temporary file and its slot. Clearing both fields keeps the
    // destructor from deleting a file that waits in the set.
    PendingOutput output{file.temporaryPath, file.path, file.path, file.slot};
    file.temporaryPath.clear();
    file.slot = -1;
    if (outputSetActive()) {
        addToOutputSet(std::move(output));
        return;
    }
    moveIntoPlace(output);
}
