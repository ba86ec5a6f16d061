// Reading the batch options: values, defaults, the two value forms, and every kind of usage error.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

}  // namespace

TEST(CommandLine, ReadsEveryOptionInBothValueForms) {
    CommandLineResult result = parseCommandLine({"--generators", "4", "--graph", "g.csv", "--boundary", "b.csv",
                                                 "--output-dir", "out", "--map", "m.svg", "--threads", "3"});
    ASSERT_EQ(result.action, CommandLineAction::run) << result.error;
    EXPECT_EQ(result.options.generatorCount, 4);
    EXPECT_EQ(result.options.graphPath, "g.csv");
    EXPECT_EQ(result.options.boundaryPath, "b.csv");
    EXPECT_EQ(result.options.outputDirectory, "out");
    EXPECT_EQ(result.options.mapPath, "m.svg");
    EXPECT_EQ(result.options.threads, 3u);

    // Any order; '=' form, where only the first '=' separates; a value may
    // start with a single '-'.
    result = parseCommandLine({"--map=a=b.svg", "--graph=-odd name.csv", "--generators=12", "--threads=256"});
    ASSERT_EQ(result.action, CommandLineAction::run) << result.error;
    EXPECT_EQ(result.options.threads, 256u);
    EXPECT_EQ(result.options.generatorCount, 12);
    EXPECT_EQ(result.options.graphPath, "-odd name.csv");
    EXPECT_EQ(result.options.mapPath, "a=b.svg");
}

TEST(CommandLine, DefaultsLeaveBoundaryOutputDirectoryAndMapUnset) {
    const CommandLineResult result = parseCommandLine({"--graph", "g.csv", "--generators", "2"});
    ASSERT_EQ(result.action, CommandLineAction::run) << result.error;
    EXPECT_EQ(result.options.generatorCount, 2);
    EXPECT_EQ(result.options.boundaryPath, "");
    EXPECT_EQ(result.options.outputDirectory, "");
    EXPECT_EQ(result.options.mapPath, "");
    EXPECT_EQ(result.options.threads, 0u);  // as many as the machine offers
}

TEST(CommandLine, QuietJsonAndAnySvgSpellingAreTaken) {
    const CommandLineResult result = parseCommandLine(
        {"--generators", "2", "--graph", "g.csv", "--quiet", "--json", "-", "--map", "out/Map.SVG"});
    ASSERT_EQ(result.action, CommandLineAction::run) << result.error;
    EXPECT_TRUE(result.options.quiet);
    EXPECT_EQ(result.options.jsonPath, "-");
    EXPECT_EQ(result.options.mapPath, "out/Map.SVG");
    EXPECT_FALSE(parseCommandLine({"--generators", "2", "--graph", "g.csv"}).options.quiet);
}

TEST(CommandLine, UsageErrorsNameTheFirstProblem) {
    struct Case {
        Args arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--generators", "2", "--graph", "g.csv", "--colour", "red"}, "unknown option \"--colour\""},
        {{"--fast=yes", "--generators", "2"}, "unknown option \"--fast\""},
        {{"-h"}, "unknown option \"-h\""},
        {{"g.csv"}, "unexpected argument \"g.csv\""},
        {{"-"}, "unexpected argument \"-\""},
        {{"--generators", "2", "--graph"}, "the option --graph needs a value"},
        {{"--generators", "--graph", "g.csv"}, "the option --generators needs a value"},
        {{"--generators", "2", "--graph", ""}, "the option --graph needs a value"},
        {{"--generators", "2", "--graph", "g.csv", "--map="}, "the option --map needs a value"},
        {{"--generators", "2", "--graph", "g.csv", "--output-dir", "--map", "m.svg"},
         "the option --output-dir needs a value"},
        {{"--generators", "abc", "--graph", "g.csv"}, "the value of --generators is not a whole number: \"abc\""},
        {{"--generators", "3x", "--graph", "g.csv"}, "the value of --generators is not a whole number: \"3x\""},
        {{"--generators", "2.5", "--graph", "g.csv"}, "the value of --generators is not a whole number: \"2.5\""},
        {{"--generators", " 3", "--graph", "g.csv"}, "the value of --generators is not a whole number: \" 3\""},
        {{"--generators", "99999999999", "--graph", "g.csv"},
         "the value of --generators is out of range: \"99999999999\""},
        {{"--generators", "2", "--graph", "a.csv", "--graph", "b.csv"}, "the option --graph is given more than once"},
        {{"--graph", "g.csv"}, "the option --generators is required"},
        {{"--generators", "2", "--boundary", "b.csv"}, "the option --graph is required"},
        {{}, "the option --generators is required"},
        {{"--version=2"}, "the option --version takes no value"},
        {{"--generators", "2", "--graph", "g.csv", "--threads", "0"}, "the value of --threads must be from 1 to 256: \"0\""},
        {{"--generators", "2", "--graph", "g.csv", "--threads=257"}, "the value of --threads must be from 1 to 256: \"257\""},
        {{"--generators", "2", "--graph", "g.csv", "--threads", "two"}, "the value of --threads is not a whole number: \"two\""},
        {{"--generators", "2", "--graph", "g.csv", "--quiet=yes"}, "the option --quiet takes no value"},
        {{"--generators", "1", "--graph", "g.csv"}, "the value of --generators must be at least 2: \"1\""},
        {{"--generators", "-3", "--graph", "g.csv"}, "the value of --generators must be at least 2: \"-3\""},
        {{"--generators", "2", "--graph", "g.csv", "--map", "m.png"},
         "the value of --map must be a file name ending in .svg (the map is drawn as SVG): \"m.png\""},
        {{"--generators", "2", "--graph", "g.csv", "--map", "svg"},
         "the value of --map must be a file name ending in .svg (the map is drawn as SVG): \"svg\""},
        // A control character in an echoed argument is escaped, keeping the message on one line.
        {{"bad\nname"}, "unexpected argument \"bad\\x0aname\""},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = parseCommandLine(c.arguments);
        EXPECT_EQ(result.action, CommandLineAction::error) << c.error;
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(CommandLine, HelpWinsOverVersionAndErrorsAndVersionOverErrors) {
    const Args helpCases[] = {{"--help"}, {"--generators", "abc", "--help"}, {"--version", "--help"}, {"x", "--help"}};
    for (const Args& arguments : helpCases) {
        EXPECT_EQ(parseCommandLine(arguments).action, CommandLineAction::help) << arguments.size();
    }
    EXPECT_EQ(parseCommandLine({"--version"}).action, CommandLineAction::version);
    EXPECT_EQ(parseCommandLine({"--bogus", "--version"}).action, CommandLineAction::version);
}

TEST(CommandLine, HelpListsEveryOptionWithItsDefault) {
    const std::string help = helpText();
    EXPECT_TRUE(help.starts_with(usageLine() + "\n"));
    EXPECT_TRUE(help.ends_with("\n"));
    for (const char* option : {"--generators N", "--graph FILE", "--boundary FILE", "--output-dir DIR",
                               "--map FILE.svg", "--json FILE", "--quiet", "--optimise[=SECONDS]", "--keep FILE",
                               "--threads N", "--help", "--version"}) {
        EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
    }
    for (const char* text : {"(required)", "(default: none; every source point is a candidate)",
                             "(default: the working directory)", "(default: no map)"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(usageLine(),
              "Usage: trelk --generators N --graph FILE [--boundary FILE] [--output-dir DIR] [--map FILE.svg] "
              "[--json FILE] [--quiet] [--optimise[=SECONDS] [--keep FILE]] [--threads N]");
    EXPECT_EQ(versionLine(), "trelk 0.3.1");
}
