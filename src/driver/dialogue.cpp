#include "driver/dialogue.h"

#include <cstdint>
#include <limits>
#include <string>

#include "driver/command_line.h"
#include "io/input_error.h"

namespace {

// The whole next line without its line end; a carriage return before it
// (answers saved with Windows line endings) is dropped too.
std::string readLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A formatted integer read (leading white space and empty lines skipped); the
// rest of the line is discarded, however long.
bool askGeneratorCount(std::istream& in, std::ostream& out, std::ostream& err, std::int32_t& count) {
    out << "Enter the number of generators: " << std::flush;
    const bool read = static_cast<bool>(in >> count);
    std::string rest;
    if (!read) {
        in.clear();
        std::getline(in, rest);
    } else {
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    if (read && count >= 2) return true;
    // "--optimise" fails after its first '-', which the read took as a sign.
    if (!read && rest.starts_with("-") && rest.size() > 1 && rest[1] != '-') {
        err << "Error: options such as \"-" << printableText(rest)
            << "\" belong to batch mode, not to the dialogue; run trelk --generators N --graph FILE with "
               "the options instead (trelk --help lists them)."
            << std::endl;
        return false;
    }
    err << "Error: the number of generators "
        << (read ? "is " + std::to_string(count) : std::string("is not a whole number"))
        << "; enter a whole number of at least 2." << std::endl;
    return false;
}

// One character by formatted read, then exactly one more character discarded
// (for a one-letter answer, the line end). A carriage return and line feed
// count as that one line end, so answers saved with Windows line endings
// read the same.
bool askBoundaryGiven(std::istream& in, std::ostream& out) {
    out << "Boundary File? [y/n]: " << std::flush;
    char answer = 0;
    if (!(in >> answer)) answer = 0;
    if (in.get() == '\r' && in.peek() == '\n') in.get();
    return answer == 'y';
}

}  // namespace

void writeBanner(std::ostream& out) {
    out << "Welcome to TRELK v" << trelkVersion << "." << std::endl;
    out << "Developed by the trelk project team." << std::endl;
    out << "This program takes a csv used to store a graph of distances." << std::endl;
    out << "CSV must be headered with x1, y1, x2, y2, quasimetric embedding distance, and linear distance."
        << std::endl;
    out << "Need help? Ask the trelk project maintainers (see the README for how to reach them)." << std::endl;
}

bool askRunRequest(std::istream& in, std::ostream& out, std::ostream& err, RunRequest& request) {
    if (!askGeneratorCount(in, out, err, request.generatorCount)) return false;
    out << "Enter the path to the graph CSV file: " << std::flush;
    request.graphPath = readLine(in);
    out << "Received" << std::endl;
    if (askBoundaryGiven(in, out)) {
        out << "Enter the path to the boundary file: " << std::flush;
        request.boundaryPath = readLine(in);
        request.boundaryGiven = true;
    }
    return true;
}
