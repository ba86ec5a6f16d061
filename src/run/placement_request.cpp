#include "run/placement_request.h"

#include <charconv>
#include <string>

#include "io/input_error.h"
#include "model/parallel.h"
#include "run/run_failure.h"

namespace {

// The text in double quotes, control characters escaped so that the error
// stays on one line and cannot garble the terminal.

}  // namespace

std::string numberText(double value) {
    char buffer[64];
    const auto [end, code] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, code == std::errc() ? end : buffer);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const std::size_t digits = exponent.find_first_not_of('0');
    exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
    return text.substr(0, e + 1) + sign + exponent;
}

void requireThreads(std::int64_t threads, const std::optional<std::string>& spelled) {
    if (threads >= 1 && threads <= maxRequestThreads) return;
    stopRun(exitInvalidInput, "the value of --threads must be from 1 to " + std::to_string(maxRequestThreads) + ": " +
                                  quotedText(spelled ? *spelled : std::to_string(threads)));
}

void requireOptimiseSeconds(double seconds, const std::optional<std::string>& spelled, const std::string& option) {
    if (seconds > 0 && seconds <= maxOptimiseSeconds) return;  // NaN fails both
    stopRun(exitInvalidInput, "the time limit of " + option + " must be a number of seconds above 0 and at most 1e9: " +
                                  quotedText(spelled ? *spelled : numberText(seconds)));
}

void requireKeepWithOptimise(bool keepGiven, bool optimise) {
    if (keepGiven && !optimise) stopRun(exitInvalidInput, "the option --keep needs --optimise");
}

std::string ruleProblem(const std::function<void()>& rule) {
    try {
        rule();
    } catch (const RunStop& stop) {
        return stop.what();
    }
    return "";
}

void checkPlacementRequest(const PlacementRequest& request) {
    if (request.generatorCount < 2) {
        stopRunAboutTheCount("the number of generators is " + std::to_string(request.generatorCount) +
                             "; enter a whole number of at least 2");
    }
    if (request.threads) requireThreads(*request.threads);
    if (request.optimise) requireOptimiseSeconds(request.optimiseSeconds);
    requireKeepWithOptimise(!request.keepPath.empty() || request.keptPoints.has_value(), request.optimise);
}

unsigned requestThreads(const PlacementRequest& request) {
    return request.threads ? static_cast<unsigned>(*request.threads) : defaultThreadCount();
}
