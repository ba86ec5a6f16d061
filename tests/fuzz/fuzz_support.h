// Helpers shared by the fuzz targets: a scratch input file, checks that stop loudly, input errors.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/input_error.h"

namespace fuzz {

// Says which check failed and stops the process the way the fuzzer reports as a crash.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// One file in a private directory, created on first use under $TMPDIR, else
// /dev/shm (memory), else /tmp; removed when the process exits normally.
struct ScratchFile {
    std::string directory;
    std::string path;

    ScratchFile() {
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                 : access("/dev/shm", W_OK) == 0      ? "/dev/shm"
                                                                      : "/tmp";
        const std::string pattern = base + "/trelk-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) fail("cannot create a scratch directory under " + base);
        directory = name.data();
        path = directory + "/input.csv";
    }
    ~ScratchFile() {
        std::remove(path.c_str());
        rmdir(directory.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

// The scratch file of this process, its content replaced by the given bytes.
inline const std::string& scratchFileWith(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    std::FILE* file = std::fopen(scratch.path.c_str(), "wb");
    if (file == nullptr) fail("cannot open " + scratch.path);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) fail("cannot write " + scratch.path);
    return scratch.path;
}

inline void checkSameError(const InputError& a, const InputError& b, const char* what) {
    const bool same = a.path == b.path && a.line == b.line && a.lineFault == b.lineFault &&
                      a.fieldFault == b.fieldFault && a.column == b.column && a.text == b.text &&
                      a.integerColumn == b.integerColumn && a.fieldsFound == b.fieldsFound &&
                      a.fieldsExpected == b.fieldsExpected && a.columnList == b.columnList;
    if (!same) {
        fail(std::string(what) + ": the errors differ:\n  " + describeInputError(a) + "\n  " + describeInputError(b));
    }
}

inline std::string notesKey(const IgnoredTextNotes& notes) {
    std::string key;
    for (const FieldNote* note : {&notes.hexadecimal, &notes.infinite}) {
        key += std::to_string(note->count) + "@" + std::to_string(note->line) + " " + note->column + " [" + note->text +
               "] " + note->valueUsed + "; ";
    }
    return key + std::to_string(notes.count) + "@" + std::to_string(notes.line) + " " + notes.column + " [" +
           notes.text + "] " + notes.valueUsed + "; header " + (notes.headerReadsAsNumbers ? "numbers " : "") + "[" +
           notes.headerText + "]";
}

inline void checkSameNotes(const IgnoredTextNotes& a, const IgnoredTextNotes& b, const char* what) {
    if (notesKey(a) != notesKey(b)) {
        fail(std::string(what) + ": the notes differ:\n  " + notesKey(a) + "\n  " + notesKey(b));
    }
}

// True when the bytes start like gzip or zstd data, so that the lines read are not the bytes given.
inline bool looksCompressed(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return true;
    if (size < 4) return false;
    return (data[0] == 0x28 && data[1] == 0xb5 && data[2] == 0x2f && data[3] == 0xfd) ||
           ((data[0] & 0xf0) == 0x50 && data[1] == 0x2a && data[2] == 0x4d && data[3] == 0x18);
}

// For plain text: a line too long is the first line longer than the limit
// (its line feed not counted), and no other error names a line past it.
inline void checkLineLimit(const std::uint8_t* data, std::size_t size, std::size_t limit, bool failed,
                           const InputError& error) {
    std::uint64_t firstLong = 0;
    std::uint64_t line = 1;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= size && firstLong == 0; ++k) {
        if (k == size || data[k] == '\n') {
            if (k - start > limit) firstLong = line;
            ++line;
            start = k + 1;
        }
    }
    if (firstLong == 0) {
        check(!failed || error.lineFault != LineFault::TooLong, "a line too long, yet none is longer than the limit");
        return;
    }
    check(failed, "a line longer than the limit, yet the read succeeds");
    if (error.lineFault == LineFault::TooLong) {
        check(error.line == firstLong, "the line too long is not the first one longer than the limit");
        check(error.lineLimit == limit, "the error does not carry the limit");
    } else if (error.lineFault == LineFault::CarriageReturnsOnly) {
        // A line too long that holds carriage returns before data is named for them.
        check(error.line <= firstLong, "lines ending in carriage returns named past the first line too long");
    } else {
        check(error.line < firstLong, "another error named past the first line too long");
    }
}

// The error names a data line and one of the columns, and its message is one
// short printable line: field texts are escaped and cut. Damaged compressed
// data may be found anywhere, and a line too long too, the header included,
// and lines that end in carriage returns alone are found in the first line.
inline void checkErrorAndMessage(const InputError& error, const std::vector<std::string>& columns) {
    check(error.line >= 2 || error.lineFault == LineFault::Damaged || error.lineFault == LineFault::ReadFailed ||
              error.lineFault == LineFault::TooLong || error.lineFault == LineFault::CarriageReturnsOnly,
          "an error on the header line");
    const bool damaged = error.lineFault == LineFault::Damaged || error.lineFault == LineFault::ReadFailed;
    if (damaged) {
        check(!error.text.empty(), "damaged data without a description");
    } else if (error.lineFault == LineFault::CarriageReturnsOnly) {
        check(error.line >= 1, "lines ending in carriage returns without a line");
    } else if (error.lineFault == LineFault::BadField) {
        check(error.fieldFault != FieldFault::None, "a bad field without a fault");
        bool known = false;
        for (const std::string& column : columns) known = known || column == error.column;
        if (!known) fail("an unknown column \"" + error.column + "\"");
    } else {
        check(error.fieldsExpected == columns.size(), "wrong field count expected");
        check(error.fieldsFound < error.fieldsExpected, "enough fields, yet too few reported");
    }
    const std::string message = describeInputError(error);
    if (!message.starts_with(error.path + (damaged ? std::string(": ") : ", line " + std::to_string(error.line)))) {
        fail("the message does not start with the place: " + message);
    }
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) fail("a control byte in the message: " + message);
    }
    if (message.size() > error.path.size() + 400) fail("an overlong message: " + message);
}

}  // namespace fuzz
