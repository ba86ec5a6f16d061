// The header line of the distance matrix files: zero-padded sensor numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The ID of the sensor at 0-based index: "001", "002", ...; above 999 in full.
std::string sensorId(std::size_t index);

// "001, 002, ..., count" and a line feed; numbers above 999 are written in full.
std::string generateSensorIDs(std::int32_t count);
