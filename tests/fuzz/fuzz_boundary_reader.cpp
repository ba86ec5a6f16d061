// Feeds arbitrary bytes to the boundary file reader as a file. Reading it a
// byte or a few bytes at a time must give what one block holding the whole
// file gives, the same points or the same error and the same notes, and
// errors must make one printable line; with a short longest line, the first
// line past it is the error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/csv_reader.h"
#include "io/input_error.h"

namespace {

const std::vector<std::string> boundaryColumns = {"x", "y"};

struct BoundaryRead {
    bool failed = false;
    InputError error;
    PointList points;
    IgnoredTextNotes notes;
};

BoundaryRead readBoundary(const std::string& path, std::size_t blockSize,
                          std::size_t maxLineBytes = defaultMaxLineBytes) {
    BoundaryRead read;
    try {
        read.points = readBoundaryPoints(path, ReadOptions{blockSize, 1, &read.notes, maxLineBytes});
    } catch (const InputError& error) {
        read.failed = true;
        read.error = error;
    }
    return read;
}

void checkSameRead(const BoundaryRead& a, const BoundaryRead& b, const char* what) {
    if (a.failed != b.failed) fuzz::fail(std::string(what) + ": one read fails, the other does not");
    fuzz::checkSameNotes(a.notes, b.notes, what);
    if (a.failed) {
        fuzz::checkSameError(a.error, b.error, what);
        return;
    }
    if (a.points != b.points) fuzz::fail(std::string(what) + ": the points differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::scratchFileWith(data, size);
    // The default block (1 MiB) holds any input the fuzzer makes, so its read
    // is one short block; a block one byte longer than the input is read the
    // same way, without zeroing a megabyte per input.
    const BoundaryRead whole = readBoundary(path, size + 1);
    checkSameRead(whole, readBoundary(path, 1), "block size 1");
    checkSameRead(whole, readBoundary(path, 5), "block size 5");
    if (whole.failed) fuzz::checkErrorAndMessage(whole.error, boundaryColumns);
    constexpr std::size_t shortLimit = 12;
    const BoundaryRead limited = readBoundary(path, size + 1, shortLimit);
    checkSameRead(limited, readBoundary(path, 1, shortLimit), "block size 1, short lines");
    checkSameRead(limited, readBoundary(path, 5, shortLimit), "block size 5, short lines");
    if (limited.failed) fuzz::checkErrorAndMessage(limited.error, boundaryColumns);
    if (!fuzz::looksCompressed(data, size)) {
        fuzz::checkLineLimit(data, size, shortLimit, limited.failed, limited.error);
    }
    return 0;
}
