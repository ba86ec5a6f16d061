/*
 * Adds the closing full stop itself, so callers pass messages without one.
 */
#include "driver/failure_text.h"

#include "io/error_line.h"

void writeFailure(std::ostream& err, const std::string& message) {
    writeErrorLine(err, message + ".");
    err.flush();
}

void writeFailure(std::ostream& err, const RunFailure& failure) { writeFailure(err, failure.message); }
