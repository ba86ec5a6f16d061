/*
 * Turns the faults and notes gathered while reading input into one-line English messages. Paths
 * and field texts pass through one escaping routine first, so a control byte in them cannot split
 * or garble a message. A fault's message starts with the path, then adds the line and column where
 * the kind of fault has them. The exception type builds its message through the same function, on
 * first request, and keeps it.
 */
#include "io/input_error.h"

#include <cstdio>

#include "model/records.h"

namespace {

// maxShown counts bytes of text, not of the result, where one control byte can grow to four
// characters. A line feed has no case of its own and comes out as \x0a. Bytes from 0x80 up pass
// unchanged, so UTF-8 stays readable.
std::string escapeControls(std::string_view text, std::size_t maxShown) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < maxShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            shown += buffer;
        } else {
            shown += static_cast<char>(c);
        }
    }
    // The dots mark a real cut: with a limit of 40, a text of 40 bytes is shown whole and one of
    // 41 loses its last byte.
    if (text.size() > maxShown) shown += "...";
    return shown;
}

}  // namespace

std::string describeLineLimit(std::uint64_t bytes) {
    // The first test keeps 0, which also divides evenly, from becoming "0 MiB". 3145728 gives "3
    // MiB", while 1572864 stays "1572864 bytes".
    if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string printableFieldText(std::string_view text) { return escapeControls(text, 40); }

std::string printableText(std::string_view text) { return escapeControls(text, text.size()); }

std::string quotedText(std::string_view text) { return "\"" + printableText(text) + "\""; }

std::string describeIgnoredText(const IgnoredTextNotes& notes, const std::string& path) {
    if (notes.count == 0) return "";
    const bool one = notes.count == 1;
    return std::to_string(notes.count) + " number field" + (one ? "" : "s") + " in " + printableText(path) +
           (one ? " has" : " have") +
           " text after the number that changes its meaning; only the number at the start was used" +
           (one ? ": " : "; the first: ") + "line " + std::to_string(notes.line) + ", column " + notes.column + ": \"" +
           printableFieldText(notes.text) + "\" read as " + notes.valueUsed;
}

std::string describeInputError(const InputError& error) {
    // These two faults carry their whole explanation in text and have no useful line number, so
    // they leave before the line is added.
    if (error.lineFault == LineFault::Damaged || error.lineFault == LineFault::ReadFailed) {
        return printableText(error.path) + ": " + error.text;
    }
    std::string where = printableText(error.path) + ", line " + std::to_string(error.line);
    switch (error.lineFault) {
        case LineFault::Blank:
            return where + ": the line is blank; every data line needs " + std::to_string(error.fieldsExpected) +
                   " fields (" + error.columnList + ")";
        case LineFault::TooFewFields:
            return where + ": " + std::to_string(error.fieldsFound) + " field" + (error.fieldsFound == 1 ? "" : "s") +
                   " found, " + std::to_string(error.fieldsExpected) + " needed (" + error.columnList + ")";
        case LineFault::TooLong:
            return where + ": the line is longer than " + describeLineLimit(error.lineLimit) +
                   " without a line end; a line of this file holds " + std::to_string(error.fieldsExpected) +
                   " short fields (" + error.columnList + "), so this is not such a file";
        case LineFault::CarriageReturnsOnly:
            return where +
                   ": the lines end in a carriage return alone (CR), without a line feed, so the file "
                   "reads as one line; save it with LF or CRLF line ends";
        // A bad field goes on to the column messages below. The other two have returned above and
        // are listed so that the switch, which has no default, names every LineFault.
        case LineFault::BadField:
        case LineFault::Damaged:
        case LineFault::ReadFailed: break;
    }
    // Tested before the messages below, which know just two outcomes and would call a NaN "not a
    // number".
    if (error.fieldFault == FieldFault::NaN) {
        return where + ", column " + error.column + ": \"" + printableFieldText(error.text) +
               "\" reads as NaN (not a number), which no distance can be; an unreachable target is written inf";
    }
    where += ", column " + error.column + ": \"" + printableFieldText(error.text) + "\" is ";
    if (error.integerColumn) {
        return where + (error.fieldFault == FieldFault::OutOfRange ? "out of range" : "not a number") + " (expected " +
               coordinateRangeText + ")";
    }
    return where + (error.fieldFault == FieldFault::OutOfRange ? "out of range" : "not a number") +
           " (expected a decimal number within the range of a double)";
}

const char* InputError::what() const noexcept {
    // Building the message allocates and may throw; an exception leaving a noexcept function would
    // end the program, so a fixed text stands in.
    try {
        // Fill in the fields before the first call: the text is kept, and later changes to them do
        // not show.
        if (described_.empty()) described_ = describeInputError(*this);
        return described_.c_str();
    } catch (...) {
        return "an input file cannot be read";
    }
}
