// Runs a writer of output files as a front end does: the files it lost told on a stream.
#pragma once

#include <ostream>

#include "io/output_file.h"

// Runs write; when it throws OutputsLost, writes the lost files' lines to err
// (writeLostOutputs) and returns false.
template <typename Write>
bool writesAll(std::ostream& err, Write&& write) {
    try {
        write();
        return true;
    } catch (const OutputsLost& lost) {
        writeLostOutputs(err, lost);
        return false;
    }
}
