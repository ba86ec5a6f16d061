#include "io/sensor_ids.h"

std::string generateSensorIDs(std::int32_t count) {
    std::string header;
    for (std::int32_t i = 1; i <= count; ++i) {
        std::string number = std::to_string(i);
        if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
        header += number;
        if (i < count) header += ", ";
    }
    header += "\n";
    return header;
}
