#include "io/field_conversion.h"

#include <stdexcept>
#include <string>

FieldFault convertIntegerField(std::string_view text, std::int32_t& value) {
    try {
        value = std::stoi(std::string(text));
        return FieldFault::None;
    } catch (const std::invalid_argument&) {
        return FieldFault::NotANumber;
    } catch (const std::out_of_range&) {
        return FieldFault::OutOfRange;
    }
}

FieldFault convertDoubleField(std::string_view text, double& value) {
    try {
        value = std::stod(std::string(text));
        return FieldFault::None;
    } catch (const std::invalid_argument&) {
        return FieldFault::NotANumber;
    } catch (const std::out_of_range&) {
        return FieldFault::OutOfRange;
    }
}
