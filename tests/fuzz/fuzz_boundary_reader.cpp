// Feeds arbitrary bytes to the boundary file reader as a file. Reading it a
// byte or a few bytes at a time must give what one block holding the whole
// file gives, the same points or the same error, and errors must make one
// printable line.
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
};

BoundaryRead readBoundary(const std::string& path, std::size_t blockSize) {
    BoundaryRead read;
    try {
        read.points = read_csv_boundary_in_blocks(path, blockSize);
    } catch (const InputError& error) {
        read.failed = true;
        read.error = error;
    }
    return read;
}

void checkSameRead(const BoundaryRead& a, const BoundaryRead& b, const char* what) {
    if (a.failed != b.failed) fuzz::fail(std::string(what) + ": one read fails, the other does not");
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
    return 0;
}
