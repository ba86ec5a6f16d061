// Field conversion: every text must give what std::stoi / std::stod give, to
// the bit, with their exceptions mapped to FieldFault.
#include "io/field_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A conversion outcome: the fault, and the value's bits when there is none.
struct Outcome {
    FieldFault fault = FieldFault::None;
    std::uint64_t bits = 0;
    bool operator==(const Outcome&) const = default;
};

const char* faultName(FieldFault fault) {
    switch (fault) {
        case FieldFault::None: return "converted";
        case FieldFault::NotANumber: return "not a number";
        case FieldFault::OutOfRange: return "out of range";
        case FieldFault::NaN: return "NaN";
    }
    return "?";
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
    char bits[32];
    std::snprintf(bits, sizeof bits, "%016" PRIx64, outcome.bits);
    *out << faultName(outcome.fault);
    if (outcome.fault == FieldFault::None) *out << " bits " << bits;
}

// The text with its control bytes spelled out, for failure messages.
std::string shown(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\0')
            out += "\\0";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\v')
            out += "\\v";
        else if (c == '\f')
            out += "\\f";
        else
            out += c;
    }
    return out + "\"";
}

Outcome integerOutcome(std::int32_t value) { return {FieldFault::None, static_cast<std::uint32_t>(value)}; }

Outcome doubleOutcome(double value) { return {FieldFault::None, std::bit_cast<std::uint64_t>(value)}; }

Outcome byStoi(const std::string& text) {
    try {
        return integerOutcome(std::stoi(text));
    } catch (const std::invalid_argument&) {
        return {FieldFault::NotANumber, 0};
    } catch (const std::out_of_range&) {
        return {FieldFault::OutOfRange, 0};
    }
}

Outcome byStod(const std::string& text) {
    try {
        return doubleOutcome(std::stod(text));
    } catch (const std::invalid_argument&) {
        return {FieldFault::NotANumber, 0};
    } catch (const std::out_of_range&) {
        return {FieldFault::OutOfRange, 0};
    }
}

Outcome byIntegerField(const std::string& text) {
    std::int32_t value = 0;
    const FieldFault fault = convertIntegerField(text, value);
    return fault == FieldFault::None ? integerOutcome(value) : Outcome{fault, 0};
}

Outcome byDoubleField(const std::string& text) {
    double value = 0.0;
    const FieldFault fault = convertDoubleField(text, value);
    return fault == FieldFault::None ? doubleOutcome(value) : Outcome{fault, 0};
}

// Converts each text both ways and reports every disagreement (at most 20).
void expectSameAsLibrary(const std::vector<std::string>& texts) {
    int reported = 0;
    for (const std::string& text : texts) {
        const Outcome stoiOutcome = byStoi(text);
        const Outcome integerField = byIntegerField(text);
        const Outcome stodOutcome = byStod(text);
        const Outcome doubleField = byDoubleField(text);
        if (integerField != stoiOutcome) {
            ADD_FAILURE() << "integer " << shown(text) << ": " << ::testing::PrintToString(integerField)
                          << ", std::stoi: " << ::testing::PrintToString(stoiOutcome);
            ++reported;
        }
        if (doubleField != stodOutcome) {
            ADD_FAILURE() << "double " << shown(text) << ": " << ::testing::PrintToString(doubleField)
                          << ", std::stod: " << ::testing::PrintToString(stodOutcome);
            ++reported;
        }
        if (reported >= 20) return;
    }
}

const std::string longDigits(400, '7');

// The exact decimal expansion of 2^-k: 5^k shifted k places to the right.
std::string exactPowerOfTwo(int k) {
    std::string digits = "1";  // 5^k, most significant digit first
    for (int i = 0; i < k; ++i) {
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const int product = (*it - '0') * 5 + carry;
            *it = static_cast<char>('0' + product % 10);
            carry = product / 10;
        }
        if (carry > 0) digits.insert(digits.begin(), static_cast<char>('0' + carry));
    }
    return "0." + std::string(static_cast<std::size_t>(k) - digits.size(), '0') + digits;
}

// Texts at the edges of what the two conversions read, where a shortcut is
// most likely to part from the library.
const std::vector<std::string> trickyTexts = {
    // plain numbers, with what may follow them in a field
    "0",
    "7",
    "-7",
    "12",
    "0.5",
    "7.25",
    "7.25\r",
    "7.25,9",
    "7.25,9\r",
    "1,2",
    "10.000\r",
    "00000000000000000000001",
    "-00000000000000000000001",
    "0000000000000000000000.5",
    longDigits,
    "-" + longDigits,
    "0." + longDigits,
    longDigits + "e-400",
    "1" + std::string(400, '0') + "e-400",
    // integer limits
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "99999999999999999999",
    "-99999999999999999999",
    "9223372036854775807",
    "9223372036854775808",
    "4294967296",
    // white space, signs and bare punctuation
    "",
    " ",
    "\t",
    "\r",
    "+",
    "-",
    ".",
    "+.",
    "-.",
    "e5",
    "E5",
    "+5",
    "- 5",
    "-+5",
    "+-5",
    "--5",
    " \t7 ",
    "\n\v\f\r 7",
    " -0",
    "+0",
    "-0",
    "-0.0",
    "-0e5",
    "+.5e-3",
    "  .5",
    "5.",
    ".5",
    "-.5e+2",
    // exponents
    "1e",
    "1e+",
    "1e-",
    "1E5",
    "1e5x",
    "1e+5",
    "1e-5",
    "1.e5",
    "1e5.5",
    "1ee5",
    "1e 5",
    "1e99999999999999999999",
    "1e-99999999999999999999",
    "0e99999999999999999999",
    "0e-999",
    // hexadecimal
    "0x1A",
    "0X1a",
    "0x",
    "0x.",
    "0xg",
    "0x1p3",
    "-0x1p3",
    "0x1P-3",
    "0x1.8",
    "0x.8p1",
    "00x1p3",
    " 0x1p3",
    "+0x1p3",
    "0x1p-1074",
    "0x1p-1075",
    "0x1.8p-1073",
    "0x1p-1022",
    "0x1.fffffffffffffp1023",
    "0x1p1024",
    "0x1.00000000000008p0",
    "0x1.00000000000018p0",
    // infinity and not-a-number
    "inf",
    "INF",
    "-inf",
    "+Inf",
    "infinity",
    "-Infinity",
    "infin",
    "infinityx",
    "in",
    "nan",
    "NaN",
    "-nan",
    "+nan",
    "nan(123)",
    "nan(0x7b)",
    "nan(abc",
    "nan()",
    "nan(12 3)",
    " nan",
    "nanx",
    // range edges of a double
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.7976931348623159e308",
    "-1.7976931348623159e308",
    "1e308",
    "1e309",
    "1e999",
    "-1e999",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "2.2250738585072012e-308",
    "1e-307",
    "1e-308",
    "1e-310",
    "-1e-310",
    "1e-320",
    "4.9e-324",
    "4.9406564584124654e-324",
    "2.4703282292062328e-324",
    "2.4703282292062327e-324",
    "1e-324",
    "1e-400",
    "-1e-400",
    "0.0000000000000000000000000000000000000000000000000000000000000000000000001e-300",
    "2.2250738585072013e-308",
    "-2.2250738585072012e-308",
    "2.22507385850720138e-308",
    "2.22507385850720139e-308",
    "22.250738585072012e-309",
    // exact values: the smallest normal, a subnormal, the smallest subnormal,
    // and half of it (a tie that rounds to zero)
    exactPowerOfTwo(1022),
    exactPowerOfTwo(1023),
    exactPowerOfTwo(1074),
    exactPowerOfTwo(1075),
    "-" + exactPowerOfTwo(1022),
    // digit counts around 2^53 and around nine and ten digits
    "9007199254740992",
    "9007199254740993",
    "900719925474099.2",
    "900719925474099.3",
    "0.9007199254740993",
    "1234567890123456",
    "12345678901234567",
    "0.0000000000000001",
    "0.00000000000000001",
    "-0.000",
    "123456789",
    "1234567890",
    "-999999999",
    "-1000000000",
    "999999999.9999999",
    // round-to-even cases
    "9007199254740993",
    "9007199254740993.000000000000000000001",
    "0.1",
    "0.3",
    "2.675",
    "1.00000000000000011102230246251565404236316680908203125",
    "1.00000000000000011102230246251565404236316680908203124",
    // NUL inside the field ends the number for the library
    "1\0abc"s,
    "\0"s,
    "\0 5"s,
    " \0"s,
    "-\0"
    "5"s,
    "1e\0"
    "5"s,
    "0x\0"
    "1"s,
    "nan\0(1)"s,
    "12\0"
    "34"s,
};

TEST(field_conversion, TrickyTextsConvertLikeTheLibrary) { expectSameAsLibrary(trickyTexts); }

// A few outcomes written out, so that a change in the library would show too.
TEST(field_conversion, KnownOutcomes) {
    struct Case {
        std::string text;
        Outcome integer;
        Outcome floating;
    };
    const Outcome notANumber{FieldFault::NotANumber, 0};
    const Outcome outOfRange{FieldFault::OutOfRange, 0};
    const std::vector<Case> cases = {
        {"12.7", integerOutcome(12), doubleOutcome(12.7)},
        {" \t7 ", integerOutcome(7), doubleOutcome(7.0)},
        {"+5", integerOutcome(5), doubleOutcome(5.0)},
        {"- 5", notANumber, notANumber},
        {"0x1A", integerOutcome(0), doubleOutcome(26.0)},
        {"0x1p3", integerOutcome(0), doubleOutcome(8.0)},
        {"0x", integerOutcome(0), doubleOutcome(0.0)},
        {"2147483648", outOfRange, doubleOutcome(2147483648.0)},
        {"-2147483648", integerOutcome(std::numeric_limits<std::int32_t>::min()), doubleOutcome(-2147483648.0)},
        {"1e5x", integerOutcome(1), doubleOutcome(100000.0)},
        {"1e+", integerOutcome(1), doubleOutcome(1.0)},
        {"  .5", notANumber, doubleOutcome(0.5)},
        {"7.25,9\r", integerOutcome(7), doubleOutcome(7.25)},
        {"-0", integerOutcome(0), doubleOutcome(-0.0)},
        {"1e999", integerOutcome(1), outOfRange},
        {"1e-310", integerOutcome(1), outOfRange},
        {"2.2250738585072011e-308", integerOutcome(2), outOfRange},
        // Both round to the smallest normal double, but only the first lies
        // below it by more than half a step at full precision: a range error.
        {"2.2250738585072012e-308", integerOutcome(2), outOfRange},
        {"2.2250738585072013e-308", integerOutcome(2), doubleOutcome(std::numeric_limits<double>::min())},
        {"0e-999", integerOutcome(0), doubleOutcome(0.0)},
        // An exactly representable value below the normal range is no range error.
        {"0x1p-1074", integerOutcome(0), doubleOutcome(std::numeric_limits<double>::denorm_min())},
        {"inf", notANumber, doubleOutcome(std::numeric_limits<double>::infinity())},
        {"1\0abc"s, integerOutcome(1), doubleOutcome(1.0)},
        {"\0"s, notANumber, notANumber},
        {"", notANumber, notANumber},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(byIntegerField(c.text), c.integer) << "integer " << shown(c.text);
        EXPECT_EQ(byDoubleField(c.text), c.floating) << "double " << shown(c.text);
    }
}

// Numbers as they are written in graph files and by number formatters, over
// the whole range of magnitudes.
TEST(field_conversion, RandomPlainNumbersConvertLikeTheLibrary) {
    std::mt19937_64 random(20240611);
    std::vector<std::string> texts;
    char buffer[64];
    auto pick = [&](std::uint64_t n) { return random() % n; };
    for (int i = 0; i < 100000; ++i) {
        // integers of every width, in and out of the 32-bit range
        const int digits = 1 + static_cast<int>(pick(20));
        std::string number = pick(4) == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + pick(10));
        texts.push_back(number);
        // decimal texts: digits, a point somewhere, maybe an exponent anywhere
        // from beyond overflow to beyond underflow
        std::string decimal = pick(3) == 0 ? "-" : "";
        const int mantissaDigits = 1 + static_cast<int>(pick(pick(8) == 0 ? 40 : 18));
        const int pointAt = static_cast<int>(pick(static_cast<std::uint64_t>(mantissaDigits) + 1));
        for (int d = 0; d < mantissaDigits; ++d) {
            if (d == pointAt) decimal += '.';
            decimal += static_cast<char>('0' + pick(10));
        }
        if (pick(2) == 0) {
            decimal += pick(2) == 0 ? 'e' : 'E';
            if (pick(3) == 0) decimal += pick(2) == 0 ? '-' : '+';
            decimal += std::to_string(pick(pick(4) == 0 ? 400 : 340));
        }
        texts.push_back(decimal);
        // doubles of random bits, printed with a random precision or in hexadecimal
        const double value = std::bit_cast<double>(static_cast<std::uint64_t>(random()));
        const int precision = 1 + static_cast<int>(pick(17));
        if (pick(8) == 0) {
            std::snprintf(buffer, sizeof buffer, "%a", value);
        } else {
            std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        }
        texts.emplace_back(buffer);
        // just around the smallest normal magnitude, where rounding up to it
        // still counts as underflow
        std::string nearMinimum = "2.225073858507201";
        for (int d = 0; d < 1 + static_cast<int>(pick(6)); ++d) nearMinimum += static_cast<char>('0' + pick(10));
        texts.push_back(nearMinimum + "e-308");
        // fixed three-decimal distances, as in generated graphs, with a line end
        std::snprintf(buffer, sizeof buffer, "%.3f\r", static_cast<double>(pick(100000000)) / 1000.0);
        texts.emplace_back(buffer);
    }
    expectSameAsLibrary(texts);
}

// Short texts from an alphabet of the characters that matter to the two
// conversions, including white space and NUL.
TEST(field_conversion, RandomShortTextsConvertLikeTheLibrary) {
    const std::string alphabet = "0123456789+-.eExXpPaAfFiInN \t\r,\0"s;
    std::mt19937_64 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 300000; ++i) {
        const std::size_t length = random() % 9;
        std::string text;
        for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    expectSameAsLibrary(texts);
}

}  // namespace
