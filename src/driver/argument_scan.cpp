/*
 * Takes a command line apart argument by argument and collects flags and problems in an
 * ArgumentScan that the caller keeps for the whole loop. The caller sets positional words aside,
 * splits the rest at '=', tries the flags and then asks for a value. A problem does not stop the
 * scan; it is recorded and reading goes on.
 */
#include "driver/argument_scan.h"

void failArgument(ArgumentScan& scan, const std::string& message) {
    if (scan.firstError.empty()) scan.firstError = message;
}

bool isPositionalArgument(const std::string& argument) { return argument.size() < 2 || argument[0] != '-'; }

OptionArgument splitOptionArgument(const std::string& argument) {
    OptionArgument option;
    const std::size_t equals = argument.find('=');
    option.name = argument.substr(0, equals);
    option.inlineValue = equals != std::string::npos;
    if (option.inlineValue) option.value = argument.substr(equals + 1);
    return option;
}

bool takeFlagArgument(ArgumentScan& scan, const OptionArgument& option) {
    const std::string& name = option.name;
    if (name != "--help" && name != "--version" && name != "--quiet") return false;
    if (option.inlineValue) {
        failArgument(scan, "the option " + name + " takes no value");
    } else if (name == "--quiet") {
        scan.quiet = true;
    } else {
        (name == "--help" ? scan.helpAsked : scan.versionAsked) = true;
    }
    // True even after a problem, so that the caller does not go on to look the flag up as a value
    // option.
    return true;
}

namespace {

bool startsWithDashes(const std::string& text) { return text.size() >= 2 && text[0] == '-' && text[1] == '-'; }

}  // namespace

std::optional<std::string> takeOptionValue(ArgumentScan& scan, const OptionArgument& option,
                                           const std::vector<std::string>& arguments, std::size_t& at, bool& seen) {
    std::string value;
    if (option.inlineValue) {
        value = option.value;
    } else if (at + 1 < arguments.size() && !startsWithDashes(arguments[at + 1])) {
        // A single dash does not bar the next argument: "--json -" and "--generators -5" take it.
        // In "--map --quiet" the flag is left for the caller's next step and --map ends up without
        // a value.
        value = arguments[++at];
    }
    if (value.empty()) {
        failArgument(scan, "the option " + option.name + " needs a value");
        return std::nullopt;
    }
    if (seen) {
        failArgument(scan, "the option " + option.name + " is given more than once");
        return std::nullopt;
    }
    seen = true;
    return value;
}
