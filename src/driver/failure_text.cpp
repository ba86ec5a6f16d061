#include "driver/failure_text.h"

void writeFailure(std::ostream& err, const std::string& message) { err << "Error: " << message << "." << std::endl; }

void writeFailure(std::ostream& err, const RunFailure& failure) { writeFailure(err, failure.message); }
