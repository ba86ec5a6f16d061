#include "io/csv_reader.h"

#include <array>
#include <fstream>
#include <string_view>

#include "io/field_conversion.h"
#include "io/input_error.h"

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
    std::size_t start = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const bool last = i + 1 == N;
        std::size_t end = (last && lastRunsToEnd) ? std::string_view::npos : line.find(',', start);
        if (end == std::string_view::npos) {
            fields[i] = line.substr(start);
            if (!last) return i + 1;
            return N;
        }
        fields[i] = line.substr(start, end - start);
        start = end + 1;
    }
    return N;
}

// Where a line stands, to name it in an error without copying the path per line.
struct LinePosition {
    const std::string* path;
    std::uint64_t line;
};

InputError errorAt(const std::string& path, std::uint64_t line) {
    InputError error;
    error.path = path;
    error.line = line;
    return error;
}

bool isBlank(std::string_view line) { return line.empty() || line == "\r"; }

// Reads the data lines of a headed CSV file, splitting each into N fields and
// handing them to convertLine. Throws InputError for blank or short lines.
template <std::size_t N, typename ConvertLine>
void readDataLines(const std::string& path, const std::array<const char*, N>& columns,
                   bool lastRunsToEnd, ConvertLine convertLine) {
    if (path.empty()) return;
    std::ifstream file(path);
    if (!file.is_open()) return;
    std::string line;
    std::getline(file, line);  // the header, whatever it holds
    std::uint64_t lineNumber = 1;
    std::array<std::string_view, N> fields;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (isBlank(line)) {
            InputError error = errorAt(path, lineNumber);
            error.lineFault = LineFault::Blank;
            error.fieldsExpected = N;
            error.columnList = columnList(columns);
            throw error;
        }
        const std::size_t found = splitFields(line, lastRunsToEnd, fields);
        if (found < N) {
            InputError error = errorAt(path, lineNumber);
            error.lineFault = LineFault::TooFewFields;
            error.fieldsFound = found;
            error.fieldsExpected = N;
            error.columnList = columnList(columns);
            throw error;
        }
        const LinePosition position{&path, lineNumber};
        convertLine(fields, position);
    }
}

void convertInteger(std::string_view text, const char* column, const LinePosition& position,
                    std::int32_t& value) {
    const FieldFault fault = convertIntegerField(text, value);
    if (fault == FieldFault::None) return;
    InputError error = errorAt(*position.path, position.line);
    error.fieldFault = fault;
    error.column = column;
    error.text = std::string(text);
    error.integerColumn = true;
    throw error;
}

void convertDouble(std::string_view text, const char* column, const LinePosition& position,
                   double& value) {
    const FieldFault fault = convertDoubleField(text, value);
    if (fault == FieldFault::None) return;
    InputError error = errorAt(*position.path, position.line);
    error.fieldFault = fault;
    error.column = column;
    error.text = std::string(text);
    throw error;
}

}  // namespace

DistanceRows read_csv(const std::string& path) {
    DistanceRows rows;
    readDataLines(path, graphColumns, true,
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

PointList read_csv_boundary(const std::string& path) {
    PointList points;
    readDataLines(path, boundaryColumns, false,
                  [&](const std::array<std::string_view, 2>& fields, const LinePosition& position) {
                      Point point;
                      convertInteger(fields[0], boundaryColumns[0], position, point.x);
                      convertInteger(fields[1], boundaryColumns[1], position, point.y);
                      points.push_back(point);
                  });
    return points;
}
