#include "io/field_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the text starts with a decimal digit, or with '-' and a digit: the
// shapes std::from_chars reads the way strtol and strtod do. Leading white
// space and '+' are left to the general path.
bool startsPlain(std::string_view text) {
    if (text.empty()) return false;
    if (isDigit(text[0])) return true;
    return text[0] == '-' && text.size() > 1 && isDigit(text[1]);
}

// Reads a field that starts with up to nine digits, after an optional '-':
// such a number always fits 32 bits. False for longer numbers.
bool readShortInteger(std::string_view text, std::int32_t& value, std::size_t& used) {
    const bool negative = text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    const std::size_t digitsEnd = std::min(text.size(), i + 9);
    std::int32_t magnitude = 0;
    for (; i < digitsEnd && isDigit(text[i]); ++i) magnitude = magnitude * 10 + (text[i] - '0');
    if (i < text.size() && isDigit(text[i])) return false;
    value = negative ? -magnitude : magnitude;
    used = i;
    return true;
}

// 10^0 to 10^16, each exact in a double.
constexpr double exactPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// Reads "[-]digits[.digits]" without an exponent when its digits, taken as
// one integer, stay at or below 2^53 (so at most 16 digits after the point).
// That integer and the power of ten are then exact doubles, and one division
// (in the default rounding mode) gives the double nearest to their quotient,
// as strtod gives the double nearest to the text.
// False for any other shape.
bool readShortDecimal(std::string_view text, double& value, std::size_t& used) {
    const bool negative = text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int afterPoint = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++count) {
        if (count == 16) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++count, ++afterPoint) {
            if (count == 16) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return false;
    if (digits > (std::uint64_t{1} << 53)) return false;
    const double magnitude = static_cast<double>(digits) / exactPowersOfTen[afterPoint];
    value = negative ? -magnitude : magnitude;
    used = i;
    return true;
}

// True when the number text (sign, digits, point, exponent) has a nonzero
// digit before its exponent, i.e. denotes a value other than zero.
bool hasNonzeroMantissa(std::string_view number) {
    for (const char c : number) {
        if (c == 'e' || c == 'E') return false;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

FieldFault integerBySlowPath(std::string_view text, std::int32_t& value, std::size_t& used) {
    try {
        value = std::stoi(std::string(text), &used);
        return FieldFault::None;
    } catch (const std::invalid_argument&) {
        return FieldFault::NotANumber;
    } catch (const std::out_of_range&) {
        return FieldFault::OutOfRange;
    }
}

FieldFault doubleBySlowPath(std::string_view text, double& value, std::size_t& used) {
    try {
        value = std::stod(std::string(text), &used);
        return FieldFault::None;
    } catch (const std::invalid_argument&) {
        return FieldFault::NotANumber;
    } catch (const std::out_of_range&) {
        return FieldFault::OutOfRange;
    }
}

}  // namespace

// The fast paths read short plain numbers directly, and other plain ones with
// std::from_chars, which reads them as strtol and strtod do, without copying
// the text. Everything else (white space, '+', hexadecimal, inf, nan, no
// number, values out of range or not normal) goes to std::stoi / std::stod on
// a copy, which settle it.

FieldFault convertIntegerField(std::string_view text, std::int32_t& value) {
    std::size_t used = 0;
    return convertIntegerField(text, value, used);
}

FieldFault convertIntegerField(std::string_view text, std::int32_t& value, std::size_t& used) {
    used = 0;
    if (startsPlain(text)) {
        if (readShortInteger(text, value, used)) return FieldFault::None;
        std::int32_t parsed = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (result.ec == std::errc{}) {
            value = parsed;
            used = static_cast<std::size_t>(result.ptr - text.data());
            return FieldFault::None;
        }
    }
    return integerBySlowPath(text, value, used);
}

FieldFault convertDoubleField(std::string_view text, double& value) {
    std::size_t used = 0;
    return convertDoubleField(text, value, used);
}

FieldFault convertDoubleField(std::string_view text, double& value, std::size_t& used) {
    used = 0;
    const std::size_t digitAt = (!text.empty() && text[0] == '-') ? 1 : 0;
    // "0x" starts a hexadecimal number for strtod, which from_chars reads as 0.
    const bool hexadecimal =
        text.size() > digitAt + 1 && text[digitAt] == '0' && (text[digitAt + 1] == 'x' || text[digitAt + 1] == 'X');
    if (startsPlain(text) && !hexadecimal) {
        if (readShortDecimal(text, value, used)) return FieldFault::None;
        double parsed = 0.0;
        const char* const first = text.data();
        const auto result = std::from_chars(first, first + text.size(), parsed);
        if (result.ec == std::errc{}) {
            // strtod reports a range error for an inexact value below the
            // normal range. It judges that on the value rounded to full
            // precision as if the exponent had no lower limit, so a result of
            // the smallest normal magnitude may have been rounded up from an
            // underflow. Subnormals and that magnitude go to the general path;
            // other normal values and written zeros are taken as they are.
            const int kind = std::fpclassify(parsed);
            const bool clearlyNormal = kind == FP_NORMAL && std::fabs(parsed) != std::numeric_limits<double>::min();
            const bool writtenZero = kind == FP_ZERO && !hasNonzeroMantissa(std::string_view(
                                                            first, static_cast<std::size_t>(result.ptr - first)));
            if (clearlyNormal || writtenZero) {
                value = parsed;
                used = static_cast<std::size_t>(result.ptr - first);
                return FieldFault::None;
            }
        }
    }
    return doubleBySlowPath(text, value, used);
}

bool ignoredTextChangesValue(std::string_view rest, bool integerColumn) {
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    if (integerColumn && !rest.empty() && rest[0] == '.') {
        for (i = 1; i < rest.size() && rest[i] == '0'; ++i) {
        }
    }
    for (; i < rest.size(); ++i) {
        if (!isSpace(rest[i])) return true;
    }
    return false;
}
