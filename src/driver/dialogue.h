// The console dialogue: the banner and the four questions that make up a run request.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>

#include "driver/run_stages.h"

void writeBanner(std::ostream& out);

// The longest answer line the dialogue takes.
inline constexpr std::size_t defaultMaxAnswerBytes = std::size_t{1} << 20;

// Asks for the number of generators, the graph path, whether a boundary file
// is given (only a lower-case y means yes) and, if so, its path. Each prompt is
// flushed before the read. Returns false, after one error line on err, when
// the count is not a whole number of at least 2, or when an answer line (the
// count's line, a path) runs past maxAnswerBytes.
bool askRunRequest(std::istream& in, std::ostream& out, std::ostream& err, RunRequest& request,
                   std::size_t maxAnswerBytes = defaultMaxAnswerBytes);
