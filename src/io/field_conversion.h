// Converts one CSV field to a number, reading the number at its start.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/input_error.h"

// Leading white space is skipped, then an optional sign and decimal digits are
// read; the rest of the field is ignored ("12.7" gives 12). The value must fit
// 32 bits. Same outcome as std::stoi.
FieldFault convertIntegerField(std::string_view text, std::int32_t& value);

// Leading white space is skipped, then the longest prefix that forms a number
// (decimal, hexadecimal, inf, nan) is read; the rest is ignored. Overflow and
// underflow are out of range. Same outcome as std::stod.
FieldFault convertDoubleField(std::string_view text, double& value);
