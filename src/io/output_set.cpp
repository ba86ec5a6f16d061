#include "io/output_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "io/input_error.h"
#include "io/output_file.h"
#include "io/temporary_files.h"

namespace fs = std::filesystem;

namespace {

std::mutex setMutex;
bool collecting = false;
std::vector<PendingOutput> pending;

std::string directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The rename is on disk once its directory is.
void syncDirectory(const std::string& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

std::string lowerFirst(std::string text) {
    if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// Renames while signals are held; the reason when it fails, else empty.
std::string renameHeld(const PendingOutput& output) {
    if (::rename(output.temporaryPath.c_str(), output.targetPath.c_str()) == 0) {
        unregisterTemporaryFile(output.slot);
        return {};
    }
    const std::string reason = lowerFirst(std::strerror(errno));
    ::unlink(output.temporaryPath.c_str());
    unregisterTemporaryFile(output.slot);
    return reason;
}

LostOutput failedMove(const PendingOutput& output, const std::string& reason) {
    return {"Error writing file " + printableText(output.shownPath), "it could not be replaced: " + reason};
}

}  // namespace

void beginOutputSet() {
    const std::lock_guard<std::mutex> lock(setMutex);
    collecting = true;
}

bool outputSetActive() {
    const std::lock_guard<std::mutex> lock(setMutex);
    return collecting;
}

void addToOutputSet(PendingOutput output) {
    const std::lock_guard<std::mutex> lock(setMutex);
    pending.push_back(std::move(output));
}

void moveIntoPlace(const PendingOutput& output) {
    holdSignalExit();
    const std::string reason = renameHeld(output);
    releaseSignalExit();
    if (!reason.empty()) throw OutputsLost({failedMove(output, reason)});
    syncDirectory(directoryOf(output.targetPath));
}

void commitOutputSet() {
    std::vector<PendingOutput> outputs;
    {
        const std::lock_guard<std::mutex> lock(setMutex);
        outputs.swap(pending);
        collecting = false;
    }
    std::vector<std::string> reasons(outputs.size());
    holdSignalExit();
    for (std::size_t i = 0; i < outputs.size(); ++i) reasons[i] = renameHeld(outputs[i]);
    releaseSignalExit();
    std::vector<LostOutput> lost;
    std::set<std::string> directories;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!reasons[i].empty()) {
            lost.push_back(failedMove(outputs[i], reasons[i]));
        } else {
            directories.insert(directoryOf(outputs[i].targetPath));
        }
    }
    for (const std::string& directory : directories) syncDirectory(directory);
    if (!lost.empty()) throw OutputsLost(std::move(lost));
}

void discardOutputSet() {
    std::vector<PendingOutput> outputs;
    {
        const std::lock_guard<std::mutex> lock(setMutex);
        outputs.swap(pending);
        collecting = false;
    }
    for (const PendingOutput& output : outputs) {
        ::unlink(output.temporaryPath.c_str());
        unregisterTemporaryFile(output.slot);
    }
}
