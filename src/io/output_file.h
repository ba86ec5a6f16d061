// Output files that are never left half-written: written beside their place, then moved there.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "model/error.h"

// Writes to a file descriptor through a buffer; keeps the first write error.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer();
    void attach(int descriptor) { descriptor_ = descriptor; }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    int descriptor_ = -1;
    int error_ = 0;
    char buffer_[1 << 16];
};

// The bytes go to a temporary file created exclusively beside the path
// (never a file reopened by name), which replaces the path's directory entry
// once complete and flushed to disk: a regular file is replaced, and so is a
// symbolic link (the link itself; nothing is written through it). An earlier
// file keeps its content when the write fails. Paths that hold a directory,
// a device, a pipe or a socket, or a link to one, are refused.
struct OutputFile {
    OutputFile() : stream(&buffer) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::string path;           // the path as given, used in messages and replaced at the end
    std::string temporaryPath;  // where the bytes go
    int descriptor = -1;
    int slot = -1;  // the temporary file's registration for removal on a signal
    DescriptorBuffer buffer;
    std::ostream stream;
};

// The path of an output file: name inside directory, or name alone when directory is empty.
std::string outputPath(const std::string& directory, const std::string& name);

// Why path cannot take an output file ("is a directory", "is a device, pipe
// or socket, not a regular file", "is a link to ..."), or empty when it is a
// regular file, a link to one, a dangling link or nothing at all.
std::string outputPathProblem(const std::string& path);

// A file that could not be made: the line naming it ("Error opening file
// <path>", "Error writing file <path>") and the reason, which follows "Error: ".
struct LostOutput {
    std::string heading;
    std::string reason;
};

// Thrown when output files could not be made (kind failed): each lost file
// in the order it was tried. Whoever catches it tells the user with
// writeLostOutputs; a writer of several files tries each and then throws
// every loss at once.
class OutputsLost : public TrelkError {
public:
    explicit OutputsLost(std::vector<LostOutput> files);
    const std::vector<LostOutput>& files() const noexcept { return files_; }

private:
    std::vector<LostOutput> files_;
};

// Writes two lines for each lost file: its heading, then "Error: " and the
// reason; flushes err.
void writeLostOutputs(std::ostream& err, const OutputsLost& lost);

// Runs write, a writer of output files, and adds what it lost to lost instead
// of stopping: the writer of several files calls this for each of them.
// Returns false when write lost a file.
template <typename Write>
bool tryOutput(std::vector<LostOutput>& lost, Write&& write) {
    try {
        write();
        return true;
    } catch (const OutputsLost& error) {
        lost.insert(lost.end(), error.files().begin(), error.files().end());
        return false;
    }
}

// Opens file for path; throws OutputsLost ("Error opening file <path>" and
// the reason) when it cannot be opened.
void openOutputFile(OutputFile& file, const std::string& path);

// Flushes the file to disk, closes it and moves it into place, or, while an
// output set is being collected (io/output_set.h), adds it to the set. On a
// failed write, close or move, removes the temporary file and throws
// OutputsLost ("Error writing file <path>" and the reason).
void finishOutputFile(OutputFile& file);
