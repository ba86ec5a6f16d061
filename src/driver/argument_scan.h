// How both command lines read their arguments: "--name=value" or "--name value", the flags every one of them
// takes, and the first problem found, kept while the rest is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct ArgumentScan {
    bool helpAsked = false;
    bool versionAsked = false;
    bool quiet = false;
    std::string firstError;  // empty: none yet
};

// Keeps the message when it is the first problem.
void failArgument(ArgumentScan& scan, const std::string& message);

// An argument that names an option, split at its first '='.
struct OptionArgument {
    std::string name;
    bool inlineValue = false;  // the argument holds '=' and the value after it
    std::string value;         // with inlineValue: the text after '='
};

// A word that is not an option ("-" or no leading dash); none for an option.
bool isPositionalArgument(const std::string& argument);
OptionArgument splitOptionArgument(const std::string& argument);

// --help, --version and --quiet, which take no value: true when option is
// one of them (a value given with it is a problem).
bool takeFlagArgument(ArgumentScan& scan, const OptionArgument& option);

// The value of a value option: after '=', or the next argument when that is
// no option (then at moves on to it). None, with the problem kept, when the
// value is empty or the option was seen before; seen is set.
std::optional<std::string> takeOptionValue(ArgumentScan& scan, const OptionArgument& option,
                                           const std::vector<std::string>& arguments, std::size_t& at, bool& seen);
