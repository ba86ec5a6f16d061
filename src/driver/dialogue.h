// The console dialogue: the banner and the four questions that make up a run request.
#pragma once

#include <istream>
#include <ostream>

#include "driver/run_stages.h"

void writeBanner(std::ostream& out);

// Asks for the number of generators, the graph path, whether a boundary file
// is given (only a lower-case y means yes) and, if so, its path. Each prompt is
// flushed before the read. Returns false, after one error line on err, when
// the count is not a whole number of at least 2.
bool askRunRequest(std::istream& in, std::ostream& out, std::ostream& err, RunRequest& request);
