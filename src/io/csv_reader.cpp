#include "io/csv_reader.h"

#include <array>
#include <charconv>
#include <string_view>

#include "io/field_conversion.h"
#include "io/input_error.h"
#include "io/line_source.h"

namespace {

constexpr std::array<const char*, 6> graphColumns = {"x1", "y1", "x2", "y2", "qem", "linear"};
constexpr std::array<const char*, 2> boundaryColumns = {"x", "y"};

template <std::size_t N>
std::string columnList(const std::array<const char*, N>& names) {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) list += (i == 0 ? "" : ", ") + std::string(names[i]);
    return list;
}

// Splits off up to fields.size() comma-separated fields. Every field but the
// last ends at the next comma; the last runs to the end of the line when
// lastRunsToEnd, otherwise to the next comma. Returns how many were found.
template <std::size_t N>
std::size_t splitFields(std::string_view line, bool lastRunsToEnd,
                        std::array<std::string_view, N>& fields) {
    const char* const first = line.data();
    const std::size_t size = line.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const bool last = i + 1 == N;
        if (last && lastRunsToEnd) {
            fields[i] = std::string_view(first + start, size - start);
            return N;
        }
        // Fields are short: a plain scan beats a library search call per field.
        std::size_t end = start;
        while (end < size && first[end] != ',') ++end;
        fields[i] = std::string_view(first + start, end - start);
        if (end == size) return last ? N : i + 1;
        start = end + 1;
    }
    return N;
}

// Where a line stands, to name it in an error without copying the path per
// line, and where to note fields whose ignored rest changed their meaning.
struct LinePosition {
    const std::string* path;
    std::uint64_t line;
    IgnoredTextNotes* notes;
};

InputError errorAt(const std::string& path, std::uint64_t line) {
    InputError error;
    error.path = path;
    error.line = line;
    return error;
}

bool isBlank(std::string_view line) { return line.empty() || line == "\r"; }

// Data lines read before the result list is sized for the whole file.
constexpr std::uint64_t sampleLines = 4096;

// Reserves room for the entries the whole file is likely to give, from the
// entries per byte of the lines read so far, with some slack for longer or
// shorter lines later on. Growing a list of millions of rows by doubling
// would copy it again and again and hold two copies at the last step.
template <typename Result>
void reserveForWholeFile(Result& result, const LineSource& source) {
    if (source.handedOut == 0 || source.fileSize <= source.handedOut) return;
    const double perByte =
        static_cast<double>(result.size()) / static_cast<double>(source.handedOut);
    const double expected = perByte * static_cast<double>(source.fileSize) * 1.0625;
    if (expected < static_cast<double>(result.max_size())) {
        result.reserve(static_cast<std::size_t>(expected));
    }
}

template <std::size_t N>
InputError blankLineError(const std::string& path, std::uint64_t line, const std::array<const char*, N>& columns) {
    InputError error = errorAt(path, line);
    error.lineFault = LineFault::Blank;
    error.fieldsExpected = N;
    error.columnList = columnList(columns);
    return error;
}

// Reads the data lines of a headed CSV file, splitting each into N fields and
// handing them to convertLine, which appends to result. Blank lines at the end
// of the file are ignored; a blank line followed by data, or a short line,
// throws InputError.
template <std::size_t N, typename Result, typename ConvertLine>
void readDataLines(const std::string& path, std::size_t blockSize,
                   const std::array<const char*, N>& columns, bool lastRunsToEnd,
                   IgnoredTextNotes* notes, Result& result, ConvertLine convertLine) {
    if (path.empty()) return;
    LineSource source;
    if (!openLineSource(source, path, blockSize)) return;
    std::string_view line;
    if (!nextLine(source, line)) return;  // the header, whatever it holds
    std::uint64_t lineNumber = 1;
    std::array<std::string_view, N> fields;
    std::uint64_t firstBlankLine = 0;  // of the blank lines since the last data line
    while (nextLine(source, line)) {
        ++lineNumber;
        if (isBlank(line)) {
            if (firstBlankLine == 0) firstBlankLine = lineNumber;
            continue;
        }
        if (firstBlankLine != 0) throw blankLineError(path, firstBlankLine, columns);
        const std::size_t found = splitFields(line, lastRunsToEnd, fields);
        if (found < N) {
            InputError error = errorAt(path, lineNumber);
            error.lineFault = LineFault::TooFewFields;
            error.fieldsFound = found;
            error.fieldsExpected = N;
            error.columnList = columnList(columns);
            throw error;
        }
        const LinePosition position{&path, lineNumber, notes};
        convertLine(fields, position);
        if (lineNumber == sampleLines + 1) reserveForWholeFile(result, source);
    }
}

// The field up to its first comma: the last graph column runs to the end of
// the line, and fields after the sixth are ignored as a whole.
std::string_view upToComma(std::string_view text) { return text.substr(0, text.find(',')); }

void noteIgnoredText(std::string_view text, const char* column, const LinePosition& position,
                     const std::string& valueUsed) {
    IgnoredTextNotes& notes = *position.notes;
    if (notes.count++ > 0) return;
    notes.line = position.line;
    notes.column = column;
    notes.text = std::string(upToComma(text));
    notes.valueUsed = valueUsed;
}

std::string shortestText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void convertInteger(std::string_view text, const char* column, const LinePosition& position,
                    std::int32_t& value) {
    std::size_t used = 0;
    const FieldFault fault = convertIntegerField(text, value, used);
    if (fault == FieldFault::None) {
        if (used < text.size() && position.notes != nullptr &&
            ignoredTextChangesValue(upToComma(text.substr(used)), true)) {
            noteIgnoredText(text, column, position, std::to_string(value));
        }
        return;
    }
    InputError error = errorAt(*position.path, position.line);
    error.fieldFault = fault;
    error.column = column;
    error.text = std::string(text);
    error.integerColumn = true;
    throw error;
}

void convertDouble(std::string_view text, const char* column, const LinePosition& position,
                   double& value) {
    std::size_t used = 0;
    const FieldFault fault = convertDoubleField(text, value, used);
    if (fault == FieldFault::None) {
        if (used < text.size() && position.notes != nullptr &&
            ignoredTextChangesValue(upToComma(text.substr(used)), false)) {
            noteIgnoredText(text, column, position, shortestText(value));
        }
        return;
    }
    InputError error = errorAt(*position.path, position.line);
    error.fieldFault = fault;
    error.column = column;
    error.text = std::string(text);
    throw error;
}

}  // namespace

DistanceRows read_csv(const std::string& path, IgnoredTextNotes* notes) {
    return read_csv_in_blocks(path, defaultReadBlockSize, notes);
}

PointList read_csv_boundary(const std::string& path, IgnoredTextNotes* notes) {
    return read_csv_boundary_in_blocks(path, defaultReadBlockSize, notes);
}

DistanceRows read_csv_in_blocks(const std::string& path, std::size_t blockSize, IgnoredTextNotes* notes) {
    DistanceRows rows;
    readDataLines(path, blockSize, graphColumns, true, notes, rows,
                  [&](const std::array<std::string_view, 6>& fields, const LinePosition& position) {
                      DistanceRow row;
                      convertInteger(fields[0], graphColumns[0], position, row.from.x);
                      convertInteger(fields[1], graphColumns[1], position, row.from.y);
                      convertInteger(fields[2], graphColumns[2], position, row.to.x);
                      convertInteger(fields[3], graphColumns[3], position, row.to.y);
                      convertDouble(fields[4], graphColumns[4], position, row.qemDistance);
                      convertDouble(fields[5], graphColumns[5], position, row.linearDistance);
                      // Rows without a positive distance (0, negative, NaN) are dropped.
                      if (row.qemDistance > 0) rows.push_back(row);
                  });
    return rows;
}

PointList read_csv_boundary_in_blocks(const std::string& path, std::size_t blockSize,
                                     IgnoredTextNotes* notes) {
    PointList points;
    readDataLines(path, blockSize, boundaryColumns, false, notes, points,
                  [&](const std::array<std::string_view, 2>& fields, const LinePosition& position) {
                      Point point;
                      convertInteger(fields[0], boundaryColumns[0], position, point.x);
                      convertInteger(fields[1], boundaryColumns[1], position, point.y);
                      points.push_back(point);
                  });
    return points;
}
