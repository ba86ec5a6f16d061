#include "io/csv_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "io/byte_source.h"
#include "io/field_conversion.h"
#include "io/input_error.h"
#include "model/parallel.h"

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
std::size_t splitFields(std::string_view line, bool lastRunsToEnd, std::array<std::string_view, N>& fields) {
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

// Empty, or only blanks, tabs, commas and a carriage return: what spreadsheet
// programs leave after the last row. Data lines start with a number, so the
// scan usually stops at the first character.
bool isBlank(std::string_view line) {
    for (const char c : line) {
        if (c != ',' && c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

template <std::size_t N>
InputError tooLongLineError(const std::string& path, std::uint64_t line, std::size_t limit,
                            const std::array<const char*, N>& columns) {
    InputError error = errorAt(path, line);
    error.lineFault = LineFault::TooLong;
    error.lineLimit = limit;
    error.fieldsExpected = N;
    error.columnList = columnList(columns);
    return error;
}

// The first line without a byte-order mark, cut short for a message.
std::string headerShown(std::string_view line) {
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line.substr(0, 60));
}

// A carriage return with data after it on one line: the file's lines end
// in a carriage return alone, and what reads as one line holds several.
bool carriageReturnBeforeData(std::string_view line) {
    const std::size_t first = line.find('\r');
    return first != std::string_view::npos && !isBlank(line.substr(first));
}

InputError carriageReturnsOnlyError(const std::string& path, std::uint64_t line) {
    InputError error = errorAt(path, line);
    error.lineFault = LineFault::CarriageReturnsOnly;
    return error;
}

template <std::size_t N>
InputError blankLineError(const std::string& path, std::uint64_t line, const std::array<const char*, N>& columns) {
    InputError error = errorAt(path, line);
    error.lineFault = LineFault::Blank;
    error.fieldsExpected = N;
    error.columnList = columnList(columns);
    return error;
}

// What converting one block of whole lines gave. Line numbers count from 1
// at the block's first line; joining the blocks in file order turns them into
// file line numbers.
template <typename Row>
struct BlockResult {
    std::vector<Row> rows;
    std::uint64_t lines = 0;
    std::uint64_t firstDataLine = 0;      // 0: the block holds no data line
    std::uint64_t trailingBlankLine = 0;  // first of the blank lines after its last data line; 0: none
    bool headerCarriageReturns = false;   // the header holds a carriage return with data after it
    std::optional<InputError> error;      // the block's first bad line; later lines were not read
    IgnoredTextNotes notes;
    std::exception_ptr failure;  // anything else thrown while converting
};

// Empties a block's result for the next block, keeping the room of its rows:
// a fresh list for every block would fault its pages in anew.
template <typename Row>
void resetBlock(BlockResult<Row>& block) {
    std::vector<Row> rows = std::move(block.rows);
    rows.clear();
    block = BlockResult<Row>{};
    block.rows = std::move(rows);
}

// Converts the lines of one block: convertLine.plain reads a line in the
// common plain form in one pass; any other line is split into N fields for
// convertLine.general. A blank line followed by data in the same block, a
// short line or a bad field ends the block with its error.
template <std::size_t N, typename Row, typename ConvertLine>
void convertBlock(std::string_view text, bool startsWithHeader, const std::string& path,
                  const std::array<const char*, N>& columns, bool lastRunsToEnd, bool noting, std::size_t maxLineBytes,
                  ConvertLine convertLine, BlockResult<Row>& result) {
    std::array<std::string_view, N> fields;
    std::size_t at = 0;
    std::uint64_t lineNumber = 0;
    std::uint64_t pendingBlankLine = 0;  // first of the blank lines since the last data line
    const LinePosition position0{&path, 0, noting ? &result.notes : nullptr};
    result.rows.reserve(text.size() / 24 + 1);
    while (at < text.size()) {
        const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t end =
            feed == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
        const std::string_view line = text.substr(at, end - at);
        at = feed == nullptr ? text.size() : end + 1;
        ++lineNumber;
        const bool header = lineNumber == 1 && startsWithHeader;
        if (line.size() > maxLineBytes) {
            // Never blank, and data unless it is the header: blank lines before it come first.
            if (!header && result.firstDataLine == 0) result.firstDataLine = lineNumber;
            if (!header && pendingBlankLine != 0) {
                result.error = blankLineError(path, pendingBlankLine, columns);
            } else if (carriageReturnBeforeData(line.substr(0, maxLineBytes + 1))) {
                // Only what every block size holds of a long line counts.
                result.error = carriageReturnsOnlyError(path, lineNumber);
            } else {
                result.error = tooLongLineError(path, lineNumber, maxLineBytes, columns);
            }
            result.lines = lineNumber;
            return;
        }
        if (header) {
            result.headerCarriageReturns = carriageReturnBeforeData(line);
            // The header is discarded whatever it holds; one that reads as
            // numbers in every field is noted, as the file may have none.
            if (noting) {
                std::string_view first = line;
                if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
                if (splitFields(first, lastRunsToEnd, fields) == N && convertLine.readsAsNumbers(fields)) {
                    result.notes.headerReadsAsNumbers = true;
                    result.notes.headerText = headerShown(line);
                }
            }
            continue;
        }
        if (isBlank(line)) {
            if (pendingBlankLine == 0) pendingBlankLine = lineNumber;
            continue;
        }
        if (result.firstDataLine == 0) result.firstDataLine = lineNumber;
        if (pendingBlankLine != 0) {
            // Blank lines followed by data: the first of them is the error.
            result.error = blankLineError(path, pendingBlankLine, columns);
            result.lines = lineNumber;
            return;
        }
        if (convertLine.plain(line, result.rows)) continue;
        const std::size_t found = splitFields(line, lastRunsToEnd, fields);
        if (found < N) {
            InputError error = errorAt(path, lineNumber);
            error.lineFault = LineFault::TooFewFields;
            error.fieldsFound = found;
            error.fieldsExpected = N;
            error.columnList = columnList(columns);
            result.error = std::move(error);
            result.lines = lineNumber;
            return;
        }
        LinePosition position = position0;
        position.line = lineNumber;
        try {
            convertLine.general(fields, position, result.rows);
        } catch (InputError& error) {
            result.error = std::move(error);
            result.lines = lineNumber;
            return;
        }
    }
    result.lines = lineNumber;
    result.trailingBlankLine = pendingBlankLine;
}

// Cuts the next block of whole lines from the source: the bytes carried over
// from the last block, then blockSize bytes at a time until a line feed comes,
// up to the last line feed; the rest is carried over. At the end of the
// content the last block is whatever is left. False when nothing is left.
// A line that grows past maxLineBytes without a line end is cut there: the
// block ends with it (converting it gives the error), lineCut is set, and
// nothing more is read.
bool nextBlock(ByteSource& source, std::size_t blockSize, std::size_t maxLineBytes, std::vector<char>& carry,
               std::vector<char>& block, bool& lineCut) {
    block.clear();
    if (lineCut) return false;
    block.swap(carry);
    for (;;) {
        const std::size_t old = block.size();
        block.resize(old + blockSize);
        const std::size_t got = readBytes(source, block.data() + old, blockSize);
        block.resize(old + got);
        if (got == 0) return !block.empty();
        const void* feed = memrchr(block.data() + old, '\n', got);
        if (feed != nullptr) {
            const auto cut = static_cast<std::size_t>(static_cast<const char*>(feed) - block.data()) + 1;
            carry.assign(block.begin() + static_cast<std::ptrdiff_t>(cut), block.end());
            block.resize(cut);
            return true;
        }
        // No line feed since the carried bytes: the block is one unfinished line.
        if (block.size() > maxLineBytes) {
            lineCut = true;
            return true;
        }
    }
}

// Adds the notes of one block to those of the blocks before it.
void addNote(FieldNote& total, const FieldNote& block, std::uint64_t linesBefore) {
    if (block.count == 0) return;
    if (total.count == 0) {
        total = block;
        total.count = 0;
        total.line += linesBefore;
    }
    total.count += block.count;
}

// Joins converted blocks in file order: the first error of the file wins,
// the notes add up, and a run of blank lines counts as an error only when a
// data line follows it.
template <std::size_t N>
struct BlockJoin {
    const std::string* path = nullptr;
    const std::array<const char*, N>* columns = nullptr;
    IgnoredTextNotes* notes = nullptr;
    std::uint64_t linesBefore = 0;
    std::uint64_t pendingBlankLine = 0;
    bool headerCarriageReturns = false;
    bool dataSeen = false;
};

// A file without a data line whose header holds carriage returns with data
// after them has lines ending in a carriage return alone: that is the error,
// not the missing data.
template <std::size_t N>
void finishJoin(const BlockJoin<N>& join) {
    if (join.headerCarriageReturns && !join.dataSeen) throw carriageReturnsOnlyError(*join.path, 1);
}

template <std::size_t N, typename Row, typename Consume>
void joinBlock(BlockJoin<N>& join, BlockResult<Row>& block, Consume& consume) {
    if (block.failure) std::rethrow_exception(block.failure);
    join.headerCarriageReturns = join.headerCarriageReturns || block.headerCarriageReturns;
    join.dataSeen = join.dataSeen || block.firstDataLine != 0;
    if (join.pendingBlankLine != 0 && block.firstDataLine != 0) {
        throw blankLineError(*join.path, join.pendingBlankLine, *join.columns);
    }
    // Notes of the lines before a bad line count, as they would line by line.
    if (join.notes != nullptr) {
        IgnoredTextNotes& notes = *join.notes;
        if (block.notes.count > 0) {
            if (notes.count == 0) {
                notes.line = block.notes.line + join.linesBefore;
                notes.column = block.notes.column;
                notes.text = block.notes.text;
                notes.valueUsed = block.notes.valueUsed;
            }
            notes.count += block.notes.count;
        }
        addNote(notes.hexadecimal, block.notes.hexadecimal, join.linesBefore);
        addNote(notes.infinite, block.notes.infinite, join.linesBefore);
        if (block.notes.headerReadsAsNumbers) {
            notes.headerReadsAsNumbers = true;
            notes.headerText = block.notes.headerText;
        }
    }
    if (block.error) {
        InputError error = std::move(*block.error);
        error.line += join.linesBefore;
        throw error;
    }
    consume(block.rows);
    if (block.trailingBlankLine != 0) {
        if (block.firstDataLine != 0 || join.pendingBlankLine == 0) {
            join.pendingBlankLine = join.linesBefore + block.trailingBlankLine;
        }
    } else if (block.firstDataLine != 0) {
        join.pendingBlankLine = 0;
    }
    join.linesBefore += block.lines;
}

InputError damagedInputError(const std::string& path, const DamagedInput& damage) {
    InputError error = errorAt(path, 0);
    error.lineFault = damage.systemError != 0 ? LineFault::ReadFailed : LineFault::Damaged;
    error.systemError = damage.systemError;
    error.text = damage.what;
    return error;
}

// Reads the data lines of a headed CSV file block by block, converting the
// blocks on `threads` threads and handing their rows to consume in file
// order. Every outcome (rows, notes, the error thrown) is that of reading the
// lines one by one, whatever the block size and the number of threads.
template <typename Row, std::size_t N, typename ConvertLine, typename Consume>
void readOpenDataLines(ByteSource& source, const std::string& path, const ReadOptions& options,
                       const std::array<const char*, N>& columns, bool lastRunsToEnd, ConvertLine convertLine,
                       Consume consume) {
    const std::size_t blockSize = std::max<std::size_t>(options.blockSize, 1);
    BlockJoin<N> join{&path, &columns, options.notes, 0, 0};
    std::vector<char> carry;
    const bool noting = options.notes != nullptr;
    const std::size_t maxLineBytes = options.maxLineBytes;
    bool lineCut = false;

    if (options.threads <= 1) {
        std::vector<char> text;
        BlockResult<Row> block;
        bool first = true;
        for (;;) {
            try {
                if (!nextBlock(source, blockSize, maxLineBytes, carry, text, lineCut)) {
                    finishJoin(join);
                    return;
                }
            } catch (const DamagedInput& damage) {
                throw damagedInputError(path, damage);
            }
            resetBlock(block);
            convertBlock<N, Row>(std::string_view(text.data(), text.size()), first, path, columns, lastRunsToEnd,
                                 noting, maxLineBytes, convertLine, block);
            first = false;
            joinBlock(join, block, consume);
        }
    }

    // Blocks k, k + 1, ... are in flight in slots k % slotCount, ...: the
    // calling thread reads and joins them, the helpers convert them.
    struct Slot {
        std::vector<char> text;
        BlockResult<Row> result;
        bool done = false;
    };
    const std::size_t slotCount = 2 * std::size_t{options.threads} + 2;
    std::vector<Slot> slots(slotCount);
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t produced = 0, claimed = 0, joined = 0;
    bool stop = false;
    const auto helper = [&] {
        for (;;) {
            std::uint64_t k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || claimed < produced; });
                if (stop) return;
                k = claimed++;
            }
            Slot& slot = slots[k % slotCount];
            try {
                convertBlock<N, Row>(std::string_view(slot.text.data(), slot.text.size()), k == 0, path, columns,
                                     lastRunsToEnd, noting, maxLineBytes, convertLine, slot.result);
            } catch (...) {
                slot.result.failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot.done = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    const auto stopHelpers = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : helpers) thread.join();
    };
    try {
        for (unsigned t = 0; t < options.threads; ++t) helpers.push_back(startThread(t + 1, options.threads, helper));
        bool ended = false;
        std::optional<DamagedInput> damage;
        for (;;) {
            while (!ended && produced - joined < slotCount) {
                Slot& slot = slots[produced % slotCount];
                try {
                    ended = !nextBlock(source, blockSize, maxLineBytes, carry, slot.text, lineCut);
                } catch (const DamagedInput& found) {
                    // Blocks read before the damage are joined first: a bad
                    // line among them is the file's first error.
                    damage = found;
                    ended = true;
                }
                if (ended) break;
                resetBlock(slot.result);
                slot.done = false;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++produced;
                }
                changed.notify_all();
            }
            if (joined == produced) break;
            Slot& oldest = slots[joined % slotCount];
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return oldest.done; });
            }
            joinBlock(join, oldest.result, consume);
            resetBlock(oldest.result);
            ++joined;
        }
        stopHelpers();
        if (damage) throw damagedInputError(path, *damage);
        finishJoin(join);
    } catch (...) {
        if (!stop) stopHelpers();
        throw;
    }
}

// Reads as above from the file at path. When a line of compressed data
// cannot be read, the rest of the data is still decompressed: damaged data
// can yield garbage lines before their check fails, and then the damage is
// the error to report. After a line too long only a bounded stretch is
// decompressed: such data may decompress to gigabytes without a line end.
template <typename Row, std::size_t N, typename ConvertLine, typename Consume>
void readDataLines(const std::string& path, const ReadOptions& options, const std::array<const char*, N>& columns,
                   bool lastRunsToEnd, ConvertLine convertLine, Consume consume) {
    if (path.empty() && options.descriptor < 0) return;
    ByteSource source;
    try {
        if (!(options.descriptor >= 0 ? openByteSourceOn(source, options.descriptor) : openByteSource(source, path))) {
            return;
        }
    } catch (const DamagedInput& damage) {
        throw damagedInputError(path, damage);
    }
    try {
        readOpenDataLines<Row>(source, path, options, columns, lastRunsToEnd, convertLine, consume);
    } catch (const InputError& error) {
        if (source.compression == Compression::None || error.lineFault == LineFault::Damaged ||
            error.lineFault == LineFault::ReadFailed) {
            throw;
        }
        constexpr std::uint64_t drainAfterLongLine = std::uint64_t{16} << 20;
        const bool bounded = error.lineFault == LineFault::TooLong || error.lineFault == LineFault::CarriageReturnsOnly;
        std::vector<char> rest(defaultReadBlockSize);
        try {
            std::uint64_t drained = 0;
            while (!(bounded && drained >= drainAfterLongLine)) {
                const std::size_t got = readBytes(source, rest.data(), rest.size());
                if (got == 0) break;
                drained += got;
            }
        } catch (const DamagedInput& damage) {
            throw damagedInputError(path, damage);
        }
        throw;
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

void noteField(FieldNote& note, std::string_view text, const char* column, const LinePosition& position,
               const std::string& valueUsed) {
    if (note.count++ > 0) return;
    note.line = position.line;
    note.column = column;
    note.text = std::string(upToComma(text));
    note.valueUsed = valueUsed;
}

std::string shortestText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void convertInteger(std::string_view text, const char* column, const LinePosition& position, std::int32_t& value) {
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

// Reads a distance field. NaN cannot be ordered among the distances, so it is
// an error; the hexadecimal form is taken and noted.
void convertDouble(std::string_view text, const char* column, const LinePosition& position, double& value) {
    std::size_t used = 0;
    FieldFault fault = convertDoubleField(text, value, used);
    if (fault == FieldFault::None && std::isnan(value)) fault = FieldFault::NaN;
    if (fault == FieldFault::None) {
        if (position.notes != nullptr) {
            if (used < text.size() && ignoredTextChangesValue(upToComma(text.substr(used)), false)) {
                noteIgnoredText(text, column, position, shortestText(value));
            }
            if (text.substr(0, used).find_first_of("xX") != std::string_view::npos) {
                noteField(position.notes->hexadecimal, text, column, position, shortestText(value));
            }
        }
        return;
    }
    InputError error = errorAt(*position.path, position.line);
    error.fieldFault = fault;
    error.column = column;
    error.text = std::string(text);
    throw error;
}

// Reads a plain integer field: an optional '-' and 1 to 9 digits, ended by
// `stop`. Such a field is read the same by the general path, which notes
// nothing for it. False for anything else.
bool plainInteger(const char*& at, const char* end, char stop, std::int32_t& value) {
    const char* p = at;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    std::int32_t magnitude = 0;
    while (p < end && p - digits < 9 && *p >= '0' && *p <= '9') magnitude = magnitude * 10 + (*p++ - '0');
    if (p == digits || p == end || *p != stop) return false;
    value = negative ? -magnitude : magnitude;
    at = p + 1;
    return true;
}

// Reads a plain decimal field, "[-]digits[.digits]" with at most 16 digits
// that stay at or below 2^53 as one integer, as the general path's exact
// short form does, ended by `stop`, or for the
// last field by the line's end or a lone carriage return before it.
bool plainDecimal(const char*& at, const char* end, char stop, bool last, double& value) {
    static constexpr double powers[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                        1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    const char* p = at;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p == end || *p < '0' || *p > '9') return false;
    std::uint64_t digits = 0;
    int count = 0;
    int afterPoint = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count) {
        if (count == 16) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++count, ++afterPoint) {
            if (count == 16) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    // Beyond 2^53 the digits are no longer an exact double.
    if (digits > (std::uint64_t{1} << 53)) return false;
    if (last) {
        if (p < end && !(*p == '\r' && p + 1 == end)) return false;
    } else if (p == end || *p != stop) {
        return false;
    }
    const double magnitude = static_cast<double>(digits) / powers[afterPoint];
    value = negative ? -magnitude : magnitude;
    at = p + 1;
    return true;
}

// Graph lines: the common plain form read in one pass, everything else (and
// every error) by splitting the fields and converting each in full.
struct GraphLineConverter {
    bool plain(std::string_view line, DistanceRows& rows) const {
        const char* at = line.data();
        const char* const end = at + line.size();
        DistanceRow row;
        if (!plainInteger(at, end, ',', row.from.x) || !plainInteger(at, end, ',', row.from.y) ||
            !plainInteger(at, end, ',', row.to.x) || !plainInteger(at, end, ',', row.to.y) ||
            !plainDecimal(at, end, ',', false, row.qemDistance) ||
            !plainDecimal(at, end, ',', true, row.linearDistance)) {
            return false;
        }
        if (row.qemDistance > 0) rows.push_back(row);
        return true;
    }
    void general(const std::array<std::string_view, 6>& fields, const LinePosition& position,
                 DistanceRows& rows) const {
        DistanceRow row;
        convertInteger(fields[0], graphColumns[0], position, row.from.x);
        convertInteger(fields[1], graphColumns[1], position, row.from.y);
        convertInteger(fields[2], graphColumns[2], position, row.to.x);
        convertInteger(fields[3], graphColumns[3], position, row.to.y);
        convertDouble(fields[4], graphColumns[4], position, row.qemDistance);
        convertDouble(fields[5], graphColumns[5], position, row.linearDistance);
        // Rows without a positive distance (0 or negative) are dropped. An
        // infinite distance on a kept row is taken as an unreachable target.
        if (!(row.qemDistance > 0)) return;
        rows.push_back(row);
        if (position.notes == nullptr) return;
        if (std::isinf(row.qemDistance)) {
            noteField(position.notes->infinite, fields[4], graphColumns[4], position, shortestText(row.qemDistance));
        }
        if (std::isinf(row.linearDistance)) {
            noteField(position.notes->infinite, fields[5], graphColumns[5], position, shortestText(row.linearDistance));
        }
    }
    // True when every field converts: integers, then two distances.
    bool readsAsNumbers(const std::array<std::string_view, 6>& fields) const {
        std::int32_t integer = 0;
        double real = 0.0;
        for (std::size_t i = 0; i < 4; ++i) {
            if (convertIntegerField(fields[i], integer) != FieldFault::None) return false;
        }
        return convertDoubleField(fields[4], real) == FieldFault::None &&
               convertDoubleField(fields[5], real) == FieldFault::None;
    }
};

// Boundary files are small: every line takes the general path.
struct BoundaryLineConverter {
    bool plain(std::string_view, PointList&) const { return false; }
    void general(const std::array<std::string_view, 2>& fields, const LinePosition& position, PointList& points) const {
        Point point;
        convertInteger(fields[0], boundaryColumns[0], position, point.x);
        convertInteger(fields[1], boundaryColumns[1], position, point.y);
        points.push_back(point);
    }
    bool readsAsNumbers(const std::array<std::string_view, 2>& fields) const {
        std::int32_t integer = 0;
        return convertIntegerField(fields[0], integer) == FieldFault::None &&
               convertIntegerField(fields[1], integer) == FieldFault::None;
    }
};

}  // namespace

void readGraphRows(const std::string& path, const ReadOptions& options, const GraphRowSink& sink) {
    readDataLines<DistanceRow>(path, options, graphColumns, true, GraphLineConverter{},
                               [&sink](const DistanceRows& rows) {
                                   if (!rows.empty()) sink(rows.data(), rows.size());
                               });
}

PointList readBoundaryPoints(const std::string& path, const ReadOptions& options) {
    PointList points;
    readDataLines<Point>(
        path, options, boundaryColumns, false, BoundaryLineConverter{},
        [&points](const PointList& block) { points.insert(points.end(), block.begin(), block.end()); });
    return points;
}

DistanceRows read_csv(const std::string& path, IgnoredTextNotes* notes) {
    DistanceRows rows;
    readGraphRows(
        path, ReadOptions{defaultReadBlockSize, 1, notes},
        [&rows](const DistanceRow* block, std::size_t count) { rows.insert(rows.end(), block, block + count); });
    return rows;
}

PointList read_csv_boundary(const std::string& path, IgnoredTextNotes* notes) {
    return read_csv_boundary_in_blocks(path, defaultReadBlockSize, notes);
}

PointList read_csv_boundary_in_blocks(const std::string& path, std::size_t blockSize, IgnoredTextNotes* notes) {
    return readBoundaryPoints(path, ReadOptions{blockSize, 1, notes});
}
