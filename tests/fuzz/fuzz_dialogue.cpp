// Feeds arbitrary bytes to the console dialogue as standard input. It either
// fills the run request, with a count of at least 2 typed in the input and
// paths that are lines of the input (a carriage return at their end
// dropped), or stops after the count with one error line; its prompts come in
// their fixed order. With a short longest answer, it either does the same or
// stops with one line naming an answer line of the input that is longer.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/dialogue.h"
#include "fuzz_support.h"

namespace {

const std::string countPrompt = "Enter the number of generators: ";
const std::string afterCount = "Enter the path to the graph CSV file: Received\nBoundary File? [y/n]: ";
const std::string boundaryPrompt = "Enter the path to the boundary file: ";

// True when text holds line as a whole line: after a line end or at the start,
// and before a line end or at the end.
bool holdsLine(std::string_view text, const std::string& line) {
    for (std::size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1)) {
        const std::size_t end = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n')) return true;
    }
    return false;
}

// True when some line of the input, its line end not counted, is longer than limit.
bool hasLineLongerThan(const std::string& input, std::size_t limit) {
    std::size_t start = 0;
    for (std::size_t k = 0; k <= input.size(); ++k) {
        if (k == input.size() || input[k] == '\n') {
            if (k - start > limit) return true;
            start = k + 1;
        }
    }
    return false;
}

void checkShortAnswers(const std::string& input, bool asked, const RunRequest& request, const std::string& out,
                       const std::string& err) {
    constexpr std::size_t limit = 16;
    std::istringstream in(input);
    std::ostringstream shortOut;
    std::ostringstream shortErr;
    RunRequest shortRequest;
    const bool shortAsked = askRunRequest(in, shortOut, shortErr, shortRequest, limit);
    const std::string error = shortErr.str();
    if (error.starts_with("Error: standard input, line ")) {
        fuzz::check(!shortAsked, "an answer too long, yet the request was made");
        fuzz::check(error.ends_with("\" is longer than 16 bytes; no answer is that long.\n") &&
                        error.find('\n') == error.size() - 1,
                    "the answer error is not the one expected line");
        fuzz::check(hasLineLongerThan(input, limit), "an answer too long, yet no line of the input is");
        fuzz::check(out.starts_with(shortOut.str()), "other prompts before an answer too long");
        return;
    }
    fuzz::check(shortAsked == asked && error == err && shortOut.str() == out, "a short limit changed the dialogue");
    fuzz::check(shortRequest.placement.generatorCount == request.placement.generatorCount &&
                    shortRequest.graphPath == request.graphPath &&
                    shortRequest.placement.boundaryGiven == request.placement.boundaryGiven &&
                    shortRequest.placement.boundaryPath == request.placement.boundaryPath,
                "a short limit changed the request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    RunRequest request;
    const bool asked = askRunRequest(in, out, err, request);
    checkShortAnswers(input, asked, request, out.str(), err.str());

    if (!asked) {
        const std::string error = err.str();
        const bool countError = error.starts_with("Error: the number of generators ") &&
                                error.ends_with("; enter a whole number of at least 2.\n");
        const bool optionTyped =
            error.starts_with("Error: options such as \"-") && error.ends_with("(trelk --help lists them).\n");
        fuzz::check((countError || optionTyped) && error.find('\n') == error.size() - 1,
                    "the count error is not the one expected line");
        fuzz::check(out.str() == countPrompt, "prompts after a refused count");
        return 0;
    }
    fuzz::check(err.str().empty(), "an error line for an accepted count");
    fuzz::check(request.placement.generatorCount >= 2, "a count below 2 accepted");
    fuzz::check(input.find(std::to_string(request.placement.generatorCount)) != std::string::npos,
                "the count is not in the input");
    // An empty path may also come from the end of the input.
    fuzz::check(
        request.graphPath.empty() || holdsLine(input, request.graphPath) || holdsLine(input, request.graphPath + "\r"),
        "the graph path is not a line of the input");
    if (request.placement.boundaryGiven) {
        fuzz::check(input.find('y') != std::string::npos, "a boundary file without a y");
        fuzz::check(request.placement.boundaryPath.find('\n') == std::string::npos, "a line end in the boundary path");
        // The boundary path is the rest of the line after the y and the one
        // character discarded with it, so it ends a line.
        fuzz::check(input.find(request.placement.boundaryPath + "\n") != std::string::npos ||
                        input.find(request.placement.boundaryPath + "\r\n") != std::string::npos ||
                        input.ends_with(request.placement.boundaryPath) ||
                        input.ends_with(request.placement.boundaryPath + "\r"),
                    "the boundary path does not end a line of the input");
        fuzz::check(out.str() == countPrompt + afterCount + boundaryPrompt, "wrong prompts with a boundary file");
    } else {
        fuzz::check(request.placement.boundaryPath.empty(), "a boundary path without a boundary file");
        fuzz::check(out.str() == countPrompt + afterCount, "wrong prompts without a boundary file");
    }
    fuzz::check(request.outputDirectory.empty() && request.mapPath.empty(), "the dialogue set batch options");
    return 0;
}
