// The header line of the distance matrix files: zero-padded sensor numbers.
#pragma once

#include <cstdint>
#include <string>

// "001, 002, ..., count" and a line feed; numbers above 999 are written in full.
std::string generateSensorIDs(std::int32_t count);
