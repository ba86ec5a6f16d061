// Describes a data line of an input file that cannot be read, and formats the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class FieldFault { None, NotANumber, OutOfRange };

enum class LineFault { BadField, TooFewFields, Blank };

// Thrown by the readers; the driver turns it into one line on standard error.
struct InputError {
    std::string path;
    std::uint64_t line = 0;   // 1-based line number in the file (the header is line 1)
    LineFault lineFault = LineFault::BadField;
    FieldFault fieldFault = FieldFault::None;
    std::string column;       // column name: x1, y1, x2, y2, qem, linear; x, y
    std::string text;         // the offending field text as found in the file
    bool integerColumn = false;
    std::size_t fieldsFound = 0;
    std::size_t fieldsExpected = 0;
    std::string columnList;   // e.g. "x1, y1, x2, y2, qem, linear"
};

// One line, without a line end: what is wrong, where, and what is allowed.
std::string describeInputError(const InputError& error);

// The field text made safe to show on a console: control bytes escaped, long texts cut.
std::string printableFieldText(std::string_view text);
