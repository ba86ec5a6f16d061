// Converts one CSV field to a number, reading the number at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/input_error.h"

// Leading white space is skipped, then an optional sign and decimal digits are
// read; the rest of the field is ignored ("12.7" gives 12). The value must fit
// 32 bits. Same outcome as std::stoi.
FieldFault convertIntegerField(std::string_view text, std::int32_t& value);

// The same, also telling how many characters of text the number took
// (leading white space included); the rest of the field was ignored.
FieldFault convertIntegerField(std::string_view text, std::int32_t& value, std::size_t& used);

// Leading white space is skipped, then the longest prefix that forms a number
// (decimal, hexadecimal, inf, nan) is read; the rest is ignored. Overflow and
// underflow are out of range. Same outcome as std::stod.
FieldFault convertDoubleField(std::string_view text, double& value);
FieldFault convertDoubleField(std::string_view text, double& value, std::size_t& used);

// True when the ignored rest of a number field changes what the field means:
// anything but white space, and in an integer column also anything but a
// fractional part of zeros ("3.0" is 3 either way, "0.9" is not 0).
bool ignoredTextChangesValue(std::string_view rest, bool integerColumn);
