// Feeds arbitrary bytes to the graph file reader as a file. Reading it a byte
// or a few bytes at a time, on one thread or two, must give what one block
// holding the whole file gives, the same rows bit for bit or the same error,
// and the same notes (hexadecimal and infinite distances, ignored text, a
// header of numbers); errors must make one printable line; no kept row holds a
// NaN; with a short longest line, the first line past it is the error; and
// every field must convert as std::stoi and std::stod would take it.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "io/csv_reader.h"
#include "io/field_conversion.h"
#include "io/input_error.h"

namespace {

const std::vector<std::string> graphColumns = {"x1", "y1", "x2", "y2", "qem", "linear"};

struct GraphRead {
    bool failed = false;
    InputError error;
    DistanceRows rows;
    IgnoredTextNotes notes;
};

GraphRead readGraph(const std::string& path, std::size_t blockSize, std::size_t maxLineBytes = defaultMaxLineBytes,
                    unsigned threads = 1) {
    GraphRead read;
    try {
        readGraphRows(path, ReadOptions{blockSize, threads, &read.notes, maxLineBytes},
                      [&read](const DistanceRow* rows, std::size_t count) {
                          read.rows.insert(read.rows.end(), rows, rows + count);
                      });
    } catch (const InputError& error) {
        read.failed = true;
        read.error = error;
    }
    return read;
}

bool sameRow(const DistanceRow& a, const DistanceRow& b) {
    return a.from == b.from && a.to == b.to &&
           std::bit_cast<std::uint64_t>(a.qemDistance) == std::bit_cast<std::uint64_t>(b.qemDistance) &&
           std::bit_cast<std::uint64_t>(a.linearDistance) == std::bit_cast<std::uint64_t>(b.linearDistance);
}

void checkSameRead(const GraphRead& a, const GraphRead& b, const char* what) {
    if (a.failed != b.failed) fuzz::fail(std::string(what) + ": one read fails, the other does not");
    fuzz::checkSameNotes(a.notes, b.notes, what);
    if (a.failed) {
        fuzz::checkSameError(a.error, b.error, what);
        return;
    }
    if (a.rows.size() != b.rows.size()) fuzz::fail(std::string(what) + ": different row counts");
    for (std::size_t k = 0; k < a.rows.size(); ++k) {
        if (!sameRow(a.rows[k], b.rows[k])) {
            fuzz::fail(std::string(what) + ": row " + std::to_string(k) + " differs");
        }
    }
}

// The conversions promise std::stoi's and std::stod's outcome; their fast
// paths must not change it for any text.
void checkConversions(std::string_view field) {
    const std::string copy(field);
    std::int32_t integer = 0;
    const FieldFault integerFault = convertIntegerField(field, integer);
    try {
        const int expected = std::stoi(copy);
        if (integerFault != FieldFault::None || integer != expected) {
            fuzz::fail("integer conversion differs from std::stoi for \"" + printableFieldText(field) + "\"");
        }
    } catch (const std::invalid_argument&) {
        fuzz::check(integerFault == FieldFault::NotANumber, "std::stoi finds no number, the conversion does");
    } catch (const std::out_of_range&) {
        fuzz::check(integerFault == FieldFault::OutOfRange, "std::stoi finds a range error, the conversion not");
    }
    double real = 0.0;
    const FieldFault realFault = convertDoubleField(field, real);
    try {
        const double expected = std::stod(copy);
        if (realFault != FieldFault::None ||
            std::bit_cast<std::uint64_t>(real) != std::bit_cast<std::uint64_t>(expected)) {
            fuzz::fail("double conversion differs from std::stod for \"" + printableFieldText(field) + "\"");
        }
    } catch (const std::invalid_argument&) {
        fuzz::check(realFault == FieldFault::NotANumber, "std::stod finds no number, the conversion does");
    } catch (const std::out_of_range&) {
        fuzz::check(realFault == FieldFault::OutOfRange, "std::stod finds a range error, the conversion not");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::scratchFileWith(data, size);
    // The default block (1 MiB) holds any input the fuzzer makes, so its read
    // is one short block; a block one byte longer than the input is read the
    // same way, without zeroing a megabyte per input.
    const GraphRead whole = readGraph(path, size + 1);
    checkSameRead(whole, readGraph(path, 1), "block size 1");
    checkSameRead(whole, readGraph(path, 7), "block size 7");
    if (whole.failed) {
        fuzz::checkErrorAndMessage(whole.error, graphColumns);
    } else {
        for (const DistanceRow& row : whole.rows) {
            fuzz::check(row.qemDistance > 0, "a kept row without a positive qem distance");
            fuzz::check(!std::isnan(row.linearDistance), "a kept row with a NaN linear distance");
        }
    }
    // A longest line short enough for the fuzzer's inputs to pass it.
    constexpr std::size_t shortLimit = 24;
    const GraphRead limited = readGraph(path, size + 1, shortLimit);
    checkSameRead(limited, readGraph(path, 1, shortLimit), "block size 1, short lines");
    checkSameRead(limited, readGraph(path, 5, shortLimit, 2), "block size 5, two threads, short lines");
    if (limited.failed) fuzz::checkErrorAndMessage(limited.error, graphColumns);
    if (!fuzz::looksCompressed(data, size)) {
        fuzz::checkLineLimit(data, size, shortLimit, limited.failed, limited.error);
    }

    // Every piece between commas and line ends, as a field.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (std::size_t k = 0; k <= size; ++k) {
        if (k == size || text[k] == ',' || text[k] == '\n') {
            checkConversions(text.substr(start, k - start));
            start = k + 1;
        }
    }
    return 0;
}
