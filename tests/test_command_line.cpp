// Reading the batch options: values, defaults, the two value forms, and every kind of usage error.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    const CommandLineResult result =
        parseCommandLine({"--generators", "2", "--graph", "g.csv", "--quiet", "--json", "-", "--map", "out/Map.SVG"});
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
    std::vector<Case> cases = {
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
        {{"--generators", "2", "--graph", "g.csv", "--threads", "0"},
         "the value of --threads must be from 1 to 256: \"0\""},
        {{"--generators", "2", "--graph", "g.csv", "--threads=257"},
         "the value of --threads must be from 1 to 256: \"257\""},
        {{"--generators", "2", "--graph", "g.csv", "--threads", "two"},
         "the value of --threads is not a whole number: \"two\""},
        {{"--generators", "2", "--graph", "g.csv", "--quiet=yes"}, "the option --quiet takes no value"},
        {{"--generators", "1", "--graph", "g.csv"}, "the value of --generators must be at least 2: \"1\""},
        {{"--generators", "-3", "--graph", "g.csv"}, "the value of --generators must be at least 2: \"-3\""},
        {{"--generators", "2", "--graph", "g.csv", "--map", "m.png"},
         "the value of --map must be a file name ending in .svg (the map is drawn as SVG): \"m.png\""},
        {{"--generators", "2", "--graph", "g.csv", "--map", "svg"},
         "the value of --map must be a file name ending in .svg (the map is drawn as SVG): \"svg\""},
        // What the map draws of the site needs the map.
        {{"--generators", "2", "--graph", "g.csv", "--dem", "site.tif"},
         "the option --dem draws on the map and needs --map"},
        {{"--generators", "2", "--graph", "g.csv", "--allowed", "a.gpkg", "--forbidden", "f.shp"},
         "the option --forbidden draws on the map and needs --map"},
        // A control character in an echoed argument is escaped, keeping the message on one line.
        {{"bad\nname"}, "unexpected argument \"bad\\x0aname\""},
        // A time limit written as the next argument: the '=' form is suggested.
        {{"--generators", "2", "--graph", "g.csv", "--optimise", "30"},
         "unexpected argument \"30\"; a time limit follows --optimise after '=': --optimise=30"},
        {{"--generators", "2", "--graph", "g.csv", "--optimize", "2.5"},
         "unexpected argument \"2.5\"; a time limit follows --optimize after '=': --optimize=2.5"},
        {{"--generators", "2", "--graph", "g.csv", "--optimise", "soon"}, "unexpected argument \"soon\""},
        {{"--generators", "2", "--graph", "g.csv", "--optimise=2e9"},
         "the time limit of --optimise must be a number of seconds above 0 and at most 1e9: \"2e9\""},
        {{"--generators", "2", "--graph", "g.csv", "--optimise=inf"},
         "the time limit of --optimise must be a number of seconds above 0 and at most 1e9: \"inf\""},
        {{"--generators", "2", "--graph", "g.csv", "--optimise=-1"},
         "the time limit of --optimise must be a number of seconds above 0 and at most 1e9: \"-1\""},
        // Sweeps over the count.
        {{"--generators", "1:5", "--graph", "g.csv"}, "the first count of --generators must be at least 2: \"1:5\""},
        {{"--generators", "5:3", "--graph", "g.csv"},
         "the last count of --generators must not be below the first: \"5:3\""},
        {{"--generators", "2:5:0", "--graph", "g.csv"}, "the step of --generators must be at least 1: \"2:5:0\""},
        {{"--generators", "2:5:-1", "--graph", "g.csv"}, "the step of --generators must be at least 1: \"2:5:-1\""},
        {{"--generators", "2:99999999999", "--graph", "g.csv"},
         "the value of --generators is out of range: \"2:99999999999\""},
    };
    for (const char* range : {"2:", ":5", "2:5:", "2:5:1:1", "a:b", "2:5x", "2::5"}) {
        cases.push_back({{"--generators", range, "--graph", "g.csv"},
                         "the value of --generators is neither a whole number nor a range A:B or A:B:STEP of whole "
                         "numbers: \"" +
                             std::string(range) + "\""});
    }
    for (const Case& c : cases) {
        const CommandLineResult result = parseCommandLine(c.arguments);
        EXPECT_EQ(result.action, CommandLineAction::error) << c.error;
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(CommandLine, ASweepOfCountsRunsFromTheFirstToTheLastInSteps) {
    struct Case {
        std::string value;
        std::vector<std::int32_t> counts;
    };
    const Case cases[] = {
        {"4:8", {4, 5, 6, 7, 8}},
        {"2:10:3", {2, 5, 8}},
        {"5:5", {5}},
        {"3:4:10", {3}},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = parseCommandLine({"--graph", "g.csv", "--generators=" + c.value});
        ASSERT_EQ(result.action, CommandLineAction::run) << c.value << ": " << result.error;
        EXPECT_TRUE(result.options.sweep) << c.value;
        EXPECT_EQ(generatorCounts(result.options), c.counts) << c.value;
    }
    // A single count is no sweep, also when it is written the same way twice.
    const CommandLineResult single = parseCommandLine({"--graph", "g.csv", "--generators", "7"});
    ASSERT_EQ(single.action, CommandLineAction::run) << single.error;
    EXPECT_FALSE(single.options.sweep);
    EXPECT_EQ(generatorCounts(single.options), std::vector<std::int32_t>{7});
    // The time limit in the '=' form, up to 1e9 seconds.
    const CommandLineResult longest = parseCommandLine({"--graph", "g.csv", "--generators", "2", "--optimise=1e9"});
    ASSERT_EQ(longest.action, CommandLineAction::run) << longest.error;
    EXPECT_EQ(longest.options.optimiseSeconds, 1e9);
    // --help tells both.
    EXPECT_NE(helpText().find("source points of the graph (required); A:B or A:B:STEP\n"), std::string::npos);
    EXPECT_NE(helpText().find("SECONDS above 0 and at most 1e9"), std::string::npos);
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
    for (const char* option :
         {"--generators N", "--graph FILE", "--boundary FILE", "--output-dir DIR", "--map FILE.svg", "--json FILE",
          "--quiet", "--optimise[=SECONDS]", "--keep FILE", "--threads N", "--dem FILE",
          "--forbidden FILE, --allowed FILE", "--help", "--version"}) {
        EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
    }
    for (const char* text : {"(required)", "(default: none; every source point is a candidate)",
                             "(default: the working directory)", "(default: no map)"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(usageLine(),
              "Usage: trelk --generators N --graph FILE [--boundary FILE] [--output-dir DIR] [--map FILE.svg] "
              "[--json FILE] [--quiet] [--optimise[=SECONDS] [--keep FILE]] [--threads N] [--evaluate FILE] "
              "[--geojson FILE] [--positions FILE] [--crs CRS] [--dem FILE] [--forbidden FILE] [--allowed FILE]");
    EXPECT_EQ(versionLine(), "trelk 0.3.1");
}
