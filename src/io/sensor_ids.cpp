/*
 * Turns 0-based indices into padded 1-based IDs and joins them into one header line.
 */
#include "io/sensor_ids.h"

std::string sensorId(std::size_t index) {
    std::string number = std::to_string(index + 1);
    // Index 6 gives "7", which takes two zeros: "007".
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    return number;
}

std::string generateSensorIDs(std::int32_t count) {
    std::string header;
    // A count of 0 or less skips the loop and leaves only the line feed.
    for (std::int32_t i = 1; i <= count; ++i) {
        header += sensorId(static_cast<std::size_t>(i - 1));
        if (i < count) header += ", ";
    }
    header += "\n";
    return header;
}
