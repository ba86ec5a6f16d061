// How the command lines tell a failure: one line, "Error: " (io/error_line.h), the message and a full stop.
#pragma once

#include <ostream>
#include <string>

#include "run/run_failure.h"

// Writes "Error: message." as a line of its own and flushes it.
void writeFailure(std::ostream& err, const std::string& message);

// The same for a run's failure.
void writeFailure(std::ostream& err, const RunFailure& failure);
