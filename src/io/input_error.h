// Describes a data line of an input file that cannot be read, and formats the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/error.h"

// NaN: the field reads as not-a-number, which no distance may be.
enum class FieldFault { None, NotANumber, OutOfRange, NaN };

// Damaged: compressed data that are not valid or end too early; text says how.
// TooLong: the line runs past lineLimit bytes without a line end.
// ReadFailed: a read of the file failed (systemError); text says how.
// CarriageReturnsOnly: the lines end in a carriage return without a line
// feed, so the whole file reads as its first line.
enum class LineFault { BadField, TooFewFields, Blank, Damaged, TooLong, ReadFailed, CarriageReturnsOnly };

// Thrown by the readers; the driver turns it into one line on standard error.
// what() is describeInputError's message, made when first asked for.
struct InputError : TrelkError {
    InputError() : TrelkError(ErrorKind::invalidInput, "") {}
    const char* what() const noexcept override;

    std::string path;
    std::uint64_t line = 0;  // 1-based line number in the file (the header is line 1)
    LineFault lineFault = LineFault::BadField;
    FieldFault fieldFault = FieldFault::None;
    std::string column;  // column name: x1, y1, x2, y2, qem, linear; x, y
    std::string text;    // the offending field text as found in the file
    bool integerColumn = false;
    std::size_t fieldsFound = 0;
    std::size_t fieldsExpected = 0;
    std::string columnList;       // e.g. "x1, y1, x2, y2, qem, linear"
    std::uint64_t lineLimit = 0;  // the longest line allowed, for TooLong
    int systemError = 0;          // the errno of a failed read, for ReadFailed

private:
    mutable std::string described_;
};

// Fields of one kind that were read but deserve a word: how many, and the
// first of them in file order.
struct FieldNote {
    std::uint64_t count = 0;
    std::uint64_t line = 0;  // of the first such field
    std::string column;
    std::string text;       // the field as found, up to the next comma
    std::string valueUsed;  // the number read from it
};

// What reading one input file noticed without stopping. Its first part counts
// the number fields whose text went on after the number in a way that changes
// its meaning, so that only the number at the start was used ("0.9" read as 0
// in an integer column, "26.4x" as 26.4), with the first such field in file
// order.
struct IgnoredTextNotes : FieldNote {
    FieldNote hexadecimal;  // distance fields written as hexadecimal numbers
    FieldNote infinite;     // distance fields that read as infinity
    // The first line, taken as the header, reads as numbers in every field a
    // data line needs: the file may have no header, and its first row was lost.
    bool headerReadsAsNumbers = false;
    std::string headerText;
};

// "<count> number field(s) in <path> ... the first: line L, column C: "T" read as V",
// without the "Warning: " prefix; empty when the count is 0.
std::string describeIgnoredText(const IgnoredTextNotes& notes, const std::string& path);

// "1 MiB" for a whole number of MiB, else "N bytes".
std::string describeLineLimit(std::uint64_t bytes);

// One line, without a line end: what is wrong, where, and what is allowed.
std::string describeInputError(const InputError& error);

// The field text made safe to show on a console: control bytes escaped, long texts cut.
std::string printableFieldText(std::string_view text);

// Any text (a path, an answer) made safe to show on a console: control bytes
// escaped as \r, \t or \xNN, nothing cut.
std::string printableText(std::string_view text);

// printableText in double quotes, as messages quote a value or a path.
std::string quotedText(std::string_view text);
