#include "driver/dialogue.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "driver/command_line.h"
#include "driver/failure_text.h"
#include "io/input_error.h"

namespace {

// Standard input as the dialogue reads it: the line it is on, for messages,
// and the longest answer it takes, so that an endless line (a device, a file
// without line ends) cannot grow without bound.
struct AnswerInput {
    std::istream& in;
    std::size_t maxBytes;
    std::uint64_t line = 1;
};

const char* const countPrompt = "Enter the number of generators: ";
const char* const graphPrompt = "Enter the path to the graph CSV file: ";
const char* const boundaryPrompt = "Enter the path to the boundary file: ";

void answerTooLong(const AnswerInput& input, std::ostream& err, const char* prompt) {
    std::string shown = prompt;
    shown.erase(shown.find_last_not_of(' ') + 1);
    writeFailure(err, "standard input, line " + std::to_string(input.line) + ": the answer to \"" + shown +
                          "\" is longer than " + describeLineLimit(input.maxBytes) + "; no answer is that long");
}

// Reads the rest of the current line, its line end included, into line (when
// given) without the line end. False when more than maxBytes come first.
bool readRestOfLine(AnswerInput& input, std::string* line) {
    std::size_t length = 0;
    for (;;) {
        const int c = input.in.get();
        if (c == std::char_traits<char>::eof()) return true;
        if (c == '\n') {
            ++input.line;
            return true;
        }
        if (++length > input.maxBytes) return false;
        if (line != nullptr) line->push_back(static_cast<char>(c));
    }
}

// Skips white space as a formatted read does, counting the lines it passes.
void skipWhiteSpace(AnswerInput& input) {
    for (int c = input.in.peek(); c != std::char_traits<char>::eof() && std::isspace(c) != 0; c = input.in.peek()) {
        input.in.get();
        if (c == '\n') ++input.line;
    }
}

// The whole next line without its line end; a carriage return before it
// (answers saved with Windows line endings) is dropped too.
bool readAnswerLine(AnswerInput& input, std::ostream& err, const char* prompt, std::string& line) {
    line.clear();
    if (!readRestOfLine(input, &line)) {
        answerTooLong(input, err, prompt);
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A formatted integer read (leading white space and empty lines skipped); the
// rest of the line is discarded, up to the longest answer taken.
bool askGeneratorCount(AnswerInput& input, std::ostream& out, std::ostream& err, std::int32_t& count) {
    std::istream& in = input.in;
    out << countPrompt << std::flush;
    skipWhiteSpace(input);
    const bool read = static_cast<bool>(in >> count);
    std::string rest;
    if (!read) in.clear();
    if (!readRestOfLine(input, read ? nullptr : &rest)) {
        answerTooLong(input, err, countPrompt);
        return false;
    }
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    if (read && count >= 2) return true;
    // "--optimise" fails after its first '-', which the read took as a sign.
    if (!read && rest.starts_with("-") && rest.size() > 1 && rest[1] != '-') {
        writeFailure(err, "options such as \"-" + printableText(rest) +
                              "\" belong to batch mode, not to the dialogue; run trelk --generators N --graph FILE "
                              "with the options instead (trelk --help lists them)");
        return false;
    }
    writeFailure(err, "the number of generators " +
                          (read ? "is " + std::to_string(count) : std::string("is not a whole number")) +
                          "; enter a whole number of at least 2");
    return false;
}

// One character by formatted read, then exactly one more character discarded
// (for a one-letter answer, the line end). A carriage return and line feed
// count as that one line end, so answers saved with Windows line endings
// read the same.
bool askBoundaryGiven(AnswerInput& input, std::ostream& out) {
    std::istream& in = input.in;
    out << "Boundary File? [y/n]: " << std::flush;
    skipWhiteSpace(input);
    char answer = 0;
    if (!(in >> answer)) answer = 0;
    int next = in.get();
    if (next == '\r' && in.peek() == '\n') next = in.get();
    if (next == '\n') ++input.line;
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

bool askRunRequest(std::istream& in, std::ostream& out, std::ostream& err, RunRequest& request,
                   std::size_t maxAnswerBytes) {
    AnswerInput input{in, maxAnswerBytes};
    if (!askGeneratorCount(input, out, err, request.placement.generatorCount)) return false;
    out << graphPrompt << std::flush;
    if (!readAnswerLine(input, err, graphPrompt, request.graphPath)) return false;
    out << "Received" << std::endl;
    if (askBoundaryGiven(input, out)) {
        out << boundaryPrompt << std::flush;
        if (!readAnswerLine(input, err, boundaryPrompt, request.placement.boundaryPath)) return false;
        request.placement.boundaryGiven = true;
    }
    return true;
}
