#include "driver/command_line.h"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "model/parallel.h"

namespace {

struct ValueOption {
    const char* name;
    std::string BatchOptions::* target;  // nullptr: --generators or --threads, converted to a number
};

constexpr ValueOption valueOptions[] = {
    {"--generators", nullptr},
    {"--graph", &BatchOptions::graphPath},
    {"--boundary", &BatchOptions::boundaryPath},
    {"--output-dir", &BatchOptions::outputDirectory},
    {"--map", &BatchOptions::mapPath},
    {"--threads", nullptr},
};
constexpr std::size_t valueOptionCount = sizeof(valueOptions) / sizeof(valueOptions[0]);
constexpr std::size_t generatorsOption = 0;  // positions in valueOptions of the required options
constexpr std::size_t graphOption = 1;
constexpr std::size_t threadsOption = 5;
// More threads than this would only add waiting on a machine of any size.
constexpr std::int32_t maxThreads = 256;

std::optional<std::size_t> findValueOption(const std::string& name) {
    for (std::size_t i = 0; i < valueOptionCount; ++i) {
        if (name == valueOptions[i].name) return i;
    }
    return std::nullopt;
}

// The text in double quotes, control characters shown as '?' so that the
// error stays on one line.
std::string quoted(const std::string& text) {
    std::string shown = "\"";
    for (const char c : text) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return shown + "\"";
}

bool startsWithDashes(const std::string& text) { return text.size() >= 2 && text[0] == '-' && text[1] == '-'; }

// A whole decimal number with an optional minus sign and nothing else; the
// empty optional and the reason when it is not one.
std::optional<std::int32_t> wholeNumber(const std::string& text, std::string& reason) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    if (code == std::errc::result_out_of_range) {
        reason = "is out of range";
        return std::nullopt;
    }
    if (code != std::errc() || stop != end) {
        reason = "is not a whole number";
        return std::nullopt;
    }
    return value;
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineResult result;
    bool helpAsked = false;
    bool versionAsked = false;
    bool seen[valueOptionCount] = {};
    std::string firstError;
    const auto fail = [&firstError](const std::string& message) {
        if (firstError.empty()) firstError = message;
    };

    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument.size() < 2 || argument[0] != '-') {
            fail("unexpected argument " + quoted(argument));
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const bool inlineValue = equals != std::string::npos;

        if (name == "--help" || name == "--version") {
            if (inlineValue) {
                fail("the option " + name + " takes no value");
            } else {
                (name == "--help" ? helpAsked : versionAsked) = true;
            }
            continue;
        }
        const std::optional<std::size_t> option = findValueOption(name);
        if (!option) {
            fail("unknown option " + quoted(name));
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = argument.substr(equals + 1);
        } else if (at + 1 < arguments.size() && !startsWithDashes(arguments[at + 1])) {
            value = arguments[++at];
        }
        if (value.empty()) {
            fail("the option " + name + " needs a value");
            continue;
        }
        if (seen[*option]) {
            fail("the option " + name + " is given more than once");
            continue;
        }
        seen[*option] = true;
        const ValueOption& spec = valueOptions[*option];
        if (spec.target != nullptr) {
            result.options.*spec.target = value;
            continue;
        }
        std::string reason;
        const std::optional<std::int32_t> count = wholeNumber(value, reason);
        if (!count) {
            fail("the value of " + name + " " + reason + ": " + quoted(value));
            continue;
        }
        if (*option == threadsOption) {
            if (*count < 1 || *count > maxThreads) {
                fail("the value of --threads must be from 1 to " + std::to_string(maxThreads) + ": " + quoted(value));
                continue;
            }
            result.options.threads = static_cast<unsigned>(*count);
            continue;
        }
        result.options.generatorCount = *count;
    }

    if (helpAsked) {
        result.action = CommandLineAction::help;
    } else if (versionAsked) {
        result.action = CommandLineAction::version;
    } else if (!firstError.empty()) {
        result.error = firstError;
    } else if (!seen[generatorsOption]) {
        result.error = "the option --generators is required";
    } else if (!seen[graphOption]) {
        result.error = "the option --graph is required";
    } else {
        result.action = CommandLineAction::run;
    }
    return result;
}

std::string usageLine() {
    return "Usage: trelk --generators N --graph FILE [--boundary FILE] [--output-dir DIR] [--map FILE.svg] [--threads N]";
}

std::string helpText() {
    return usageLine() +
           "\n"
           "       trelk              (no arguments: asks for the same values on the console)\n"
           "\n"
           "Recommends where to place N sensors on a grid so that their coverage\n"
           "neighbourhoods overlap as little as possible, without prompts.\n"
           "\n"
           "Options (a value follows as the next argument or after '=', as in --graph=FILE):\n"
           "  --generators N    number of sensors, a whole number from 2 up to half the\n"
           "                    source points of the graph (required)\n"
           "  --graph FILE      the graph CSV file (required)\n"
           "  --boundary FILE   boundary file of candidate sensor locations\n"
           "                    (default: none; every source point is a candidate)\n"
           "  --output-dir DIR  existing directory for results.txt, config.ldm and config.qem\n"
           "                    (default: the working directory)\n"
           "  --map FILE.svg    also write an SVG map of the placement to this path\n"
           "                    (default: no map)\n"
           "  --threads N       threads for reading the graph and preparing the search, from\n"
           "                    1 to 256; the results are the same for every value\n"
           "                    (default: the number of processors, here " + std::to_string(defaultThreadCount()) + ")\n"
           "  --help            print this help and exit\n"
           "  --version         print the version and exit\n"
           "\n"
           "Exit status: 0 done; 1 an output file could not be written or memory ran out;\n"
           "2 invalid options or input.\n";
}

std::string versionLine() { return std::string("trelk ") + trelkVersion; }
