// The one spelling of the line that tells the user of an error: "Error: " and the text.
#pragma once

#include <ostream>
#include <string_view>

// Writes "Error: ", text and a line end (not flushed: the caller flushes once
// its lines are complete).
inline void writeErrorLine(std::ostream& err, std::string_view text) { err << "Error: " << text << '\n'; }
