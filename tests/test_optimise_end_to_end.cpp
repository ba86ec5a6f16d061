// Drives the built program with --optimise: the files, the console and the
// JSON report describe the same optimised placement, runs repeat exactly, and
// kept locations and option errors behave as for every other input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/summary_text.h"

namespace fs = std::filesystem;

namespace {

// These paths are absolute because the program runs with a scratch directory as its working
// directory, where a name relative to the source tree would not be found.
const std::string hillsGraph = std::string(TRELK_SOURCE_DIR) + "/examples/hills.csv";
const std::string hillsBoundary = std::string(TRELK_SOURCE_DIR) + "/examples/hills_boundary.csv";
// This script turns the JSON report into lines of the form "key value", which factsOf and the
// warnings test read. Booleans and null arrive in Python's spelling: True, False and None.
const std::string jsonDigestScript = std::string(TRELK_SOURCE_DIR) + "/tests/support/json_digest.py";

// Eight points whose search, with the boundary (4,0), (5,0), (1,0) and three
// sensors, ends with its first pass cut short at a placement holding (4, 0)
// twice.
const std::string sharedLocationGraph =
    "x1,y1,x2,y2,qem,linear\n"
    "0,0,1,0,1,1\n0,0,4,0,1,1\n1,0,5,0,1,4\n1,0,3,0,4,3\n1,0,2,0,3,4\n2,0,5,0,2,2\n2,0,0,0,3,9\n2,0,1,0,2,3\n"
    "2,0,4,0,4,7\n3,0,6,0,2,8\n3,0,0,0,1,3\n3,0,2,0,4,8\n3,0,5,0,1,2\n3,0,7,0,2,7\n3,0,1,0,1,4\n3,0,4,0,1,1\n"
    "4,0,3,0,2,4\n4,0,7,0,3,4\n4,0,5,0,3,9\n4,0,2,0,3,4\n4,0,6,0,3,6\n4,0,1,0,2,1\n5,0,7,0,4,7\n5,0,3,0,1,2\n"
    "5,0,2,0,2,7\n5,0,1,0,1,5\n5,0,4,0,2,6\n5,0,0,0,4,8\n6,0,1,0,1,6\n6,0,7,0,1,5\n6,0,3,0,4,9\n6,0,0,0,4,9\n"
    "6,0,4,0,4,8\n6,0,2,0,1,9\n6,0,5,0,2,7\n7,0,0,0,3,5\n7,0,5,0,1,1\n7,0,4,0,1,6\n7,0,1,0,4,5\n";
// Three candidate locations for three sensors: a placement with distinct locations has to use all
// three, while the search may repeat one and leave another out.
const std::string sharedLocationBoundary = "x,y\n4,0\n5,0\n1,0\n";

// Six boundary points of the hills site that miss the highest-ranked point
// (2, 9); with four sensors the search keeps a sensor there.
const std::string sparseHillsBoundary = "x,y\n0,3\n8,3\n6,9\n0,1\n4,8\n8,7\n";

// "key rest of line" pairs of a digest.
std::map<std::string, std::string> factsOf(const std::string& digest) {
    // A later line replaces an earlier one with the same key, so the map suits facts that occur
    // once. Lines that may repeat, such as the warnings, have to be read from the digest text
    // directly.
    std::map<std::string, std::string> facts;
    std::istringstream lines(digest);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        // "locations 001:(9, 9) 002:(0, 0)" splits at its first space into the key "locations" and
        // the rest. Without a space, substr(0, npos) takes the whole line as the key and the value
        // is empty.
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

}  // namespace

TEST(OptimiseRun, FilesConsoleAndJsonDescribeTheSameBetterPlacement) {
    ScratchDirectory dir;
    const std::vector<std::string> arguments = {"--generators", "4",           "--graph",    hillsGraph,
                                                "--boundary",   hillsBoundary, "--optimise", "--json",
                                                "run.json",     "--map",       "map.svg"};
    const ProgramRun run = runProgram(TRELK_BINARY, arguments, dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ProgramRun digest = runProgram("python3", {jsonDigestScript, "run.json"}, dir.path, "");
    ASSERT_EQ(digest.exitStatus, 0) << digest.err;
    auto facts = factsOf(digest.out);
    const std::string results = readTextFile(dir.path / "results.txt");

    // The files and the report's top level are the optimised placement ...
    EXPECT_EQ(facts["maximum_overlap"], valueAfter(results, "Maximum Pairwise overlap (decimal):"));
    EXPECT_EQ(facts["mean_overlap"], valueAfter(results, "Mean Pairwise overlap (decimal, reject if >= 0.25):"));
    EXPECT_EQ(facts["locations"], locationsAfter(results));
    EXPECT_EQ(facts["processing_time_ms"], valueAfter(results, "Processing Time (ms):"));
    const std::string ldm = readTextFile(dir.path / "config.ldm");
    EXPECT_EQ(std::count(ldm.begin(), ldm.end(), '\n'), 5) << ldm;
    const std::string svg = readTextFile(dir.path / "map.svg");
    EXPECT_NE(svg.find(">Maximum pairwise overlap: " + facts["maximum_overlap"] + "</text>"), std::string::npos);

    // ... standard output starts with exactly results.txt, then a blank line
    // and the optimiser's own lines: the search's figures, the bound, the proof.
    ASSERT_TRUE(run.out.starts_with(results + "\n")) << run.out;
    const std::string optimisation = run.out.substr(results.size() + 1);
    EXPECT_TRUE(optimisation.starts_with("Search's own maximum and mean pairwise overlap (decimal):\n" +
                                         facts["literal_maximum_overlap"] + ", " + facts["literal_mean_overlap"] +
                                         "\nSearch's placement comparable with the optimised one:\nyes\n"))
        << optimisation;
    EXPECT_EQ(optimisation.find("Recommended sensor locations:"), std::string::npos) << optimisation;
    EXPECT_EQ(facts["lower_bound"],
              valueAfter(optimisation, "Proven lower bound on the maximum pairwise overlap (decimal):"));
    EXPECT_EQ(valueAfter(optimisation, "Maximum pairwise overlap proven optimal:"),
              facts["proven_optimal"] == "True" ? "yes" : "no; gap ");
    EXPECT_NE(optimisation.find("\nOptimisation Time (ms):\n"), std::string::npos) << optimisation;
    // 100 candidates at most: the exact count-sum search finishes too.
    EXPECT_EQ(facts["sum_proven_optimal"], "True");
    EXPECT_EQ(facts["mean_bound_met"], "True");
    EXPECT_EQ(valueAfter(optimisation, "Mean pairwise overlap proven smallest at that maximum:"), "yes");
    EXPECT_EQ(facts["literal_comparable"], "True");
    EXPECT_EQ(facts["literal_incomparable_reason"], "None");
    EXPECT_EQ(facts["bound_within_maximum"], "True");
    EXPECT_EQ(facts["not_worse_than_search"], "True");
    EXPECT_EQ(facts["seconds_is_number"], "True");
    // 100 candidates at most: the proof closes well within the limit.
    EXPECT_EQ(facts["proven_optimal"], "True");
    EXPECT_EQ(facts["stopped_by"], "proof");

    // The same run again gives the same placement.
    ScratchDirectory again;
    const ProgramRun repeat = runProgram(TRELK_BINARY, arguments, again.path, "");
    ASSERT_EQ(repeat.exitStatus, 0) << repeat.err;
    EXPECT_EQ(maskProcessingTime(readTextFile(again.path / "results.txt")), maskProcessingTime(results));
    EXPECT_EQ(readTextFile(again.path / "config.qem"), readTextFile(dir.path / "config.qem"));
}

// Checks the order of the kept locations as well as their presence: they take the first sensor
// numbers, in the order of the keep file, and the optimiser places the remaining sensors.
TEST(OptimiseRun, KeptLocationsLeadThePlacement) {
    ScratchDirectory dir;
    // (9, 9) stands first although it sorts after (0, 0), and it appears twice, with an empty line
    // at the end. The repeat counts once: 001 and 002 are the two distinct points, which leaves
    // two of the four sensors to place.
    writeTextFile(dir.path / "keep.csv", "x,y\n9,9\n0,0\n9,9\n\n");
    const ProgramRun run = runProgram(
        TRELK_BINARY, {"--generators", "4", "--graph", hillsGraph, "--optimise", "--keep", "keep.csv", "--quiet"},
        dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // --quiet leaves standard output empty, so the placement is read from results.txt instead.
    EXPECT_EQ(run.out, "");
    const std::string results = readTextFile(dir.path / "results.txt");
    // The expected text stops at "003:" because the locations after it are the optimiser's choice,
    // not the keep file's.
    EXPECT_TRUE(locationsAfter(results).starts_with("001:(9, 9) 002:(0, 0) 003:")) << results;
}

// Each case is one command line or keep file that the program must reject with status 2 and a
// fixed first line on standard error, without leaving a results.txt behind.
TEST(OptimiseRun, BadKeepFilesAndMisplacedOptionsStopWithStatusTwo) {
    const std::string usageStart = "Usage: trelk --generators N --graph FILE";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string keep;  // written to keep.csv when not empty
        std::string err;   // the first line of standard error
    };
    // With two generators, three kept points are one too many and a single candidate location is
    // one too few, so very small files reach both limits.
    const std::vector<std::string> base = {"--generators", "2", "--graph", "line.csv", "--optimise"};
    // Returns an extended copy of base, so options added for one case do not reach the next.
    // Capturing by reference is enough because the lambda is used within this test, while base is
    // alive.
    const auto with = [&base](std::vector<std::string> extra) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    const Case cases[] = {
        {"kept point outside the graph", with({"--keep", "keep.csv"}), "x,y\n0,0\n7,7\n",
         "Error: the keep file \"keep.csv\", line 3: (7, 7) is not a source point of the graph; a kept location "
         "must be one."},
        {"more kept points than sensors", with({"--keep", "keep.csv"}), "x,y\n0,0\n1,0\n2,0\n",
         "Error: the keep file \"keep.csv\" holds 3 locations, more than the 2 generators."},
        {"keep line that cannot be read", with({"--keep", "keep.csv"}), "x,y\n0,zero\n",
         "Error: keep.csv, line 2, column y: \"zero\" is not a number (expected a whole number from -2147483648 "
         "to 2147483647)."},
        {"missing keep file", with({"--keep", "none.csv"}), "",
         "Error: cannot open the keep file \"none.csv\": no such file."},
        // A keep file is held to the boundary file's rules: empty is an error, and so is a failed read.
        {"empty keep file", with({"--keep", "/dev/null"}), "",
         "Error: the keep file \"/dev/null\" holds no points; at least one is needed (without kept locations, "
         "leave out the keep file)."},
        {"keep file of a header only", with({"--keep", "keep.csv"}), "x,y\n",
         "Error: the keep file \"keep.csv\" holds no points; at least one is needed (without kept locations, "
         "leave out the keep file)."},
        {"keep file whose reads fail", with({"--keep", "/proc/self/mem"}), "",
         "Error: /proc/self/mem: the file cannot be read: input/output error (a read failed after 0 bytes)."},
        {"keep file with CR-only line ends", with({"--keep", "keep.csv"}), "x,y\r0,0\r",
         "Error: keep.csv, line 1: the lines end in a carriage return alone (CR), without a line feed, so the file "
         "reads as one line; save it with LF or CRLF line ends."},
        {"--keep without --optimise",
         {"--generators", "2", "--graph", "line.csv", "--keep", "keep.csv"},
         "x,y\n0,0\n",
         "Error: the option --keep needs --optimise."},
        {"time limit that is not a number",
         {"--generators", "2", "--graph", "line.csv", "--optimize=soon"},
         "",
         "Error: the time limit of --optimize must be a number of seconds above 0 and at most 1e9: \"soon\"."},
        {"time limit above 1e9 seconds",
         {"--generators", "2", "--graph", "line.csv", "--optimise=1.5e9"},
         "",
         "Error: the time limit of --optimise must be a number of seconds above 0 and at most 1e9: \"1.5e9\"."},
        {"time limit as the next argument",
         {"--generators", "2", "--graph", "line.csv", "--optimise", "30"},
         "",
         "Error: unexpected argument \"30\"; a time limit follows --optimise after '=': --optimise=30."},
        {"fewer candidate locations than sensors", with({"--boundary", "keep.csv"}), "x,y\n0,0\n0,0\n",
         "Error: --optimise places 2 sensors at distinct locations, but there are only 1 candidate locations "
         "(boundary points that are source points)."},
        {"time limit of zero",
         {"--generators", "2", "--graph", "line.csv", "--optimise=0"},
         "",
         "Error: the time limit of --optimise must be a number of seconds above 0 and at most 1e9: \"0\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own directory, so a keep.csv or results.txt from one case cannot
        // decide the outcome of another.
        ScratchDirectory dir;
        writeTextFile(dir.path / "line.csv", fourPointLineGraph());
        // No keep.csv is made for an empty text. Those cases name another path, such as none.csv
        // or /dev/null, or pass no keep file at all.
        if (!c.keep.empty()) writeTextFile(dir.path / "keep.csv", c.keep);
        const ProgramRun run = runProgram(TRELK_BINARY, c.arguments, dir.path, "");
        EXPECT_EQ(run.exitStatus, 2);
        // Just the first line is compared, so text printed after it does not matter. Without a
        // newline, find returns npos and substr takes everything.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
        EXPECT_FALSE(fs::exists(dir.path / "results.txt"));
    }
    // The dialogue has no options: typed at its first prompt, one is named as a batch option.
    ScratchDirectory dir;
    // An empty argument list selects the dialogue, and the option arrives as the answer to its
    // first prompt.
    const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dir.path, "--optimise\n");
    EXPECT_EQ(dialogue.exitStatus, 2);
    // Here the whole of standard error is compared, so nothing may follow the message.
    EXPECT_EQ(dialogue.err,
              "Error: options such as \"--optimise\" belong to batch mode, not to the dialogue; run trelk "
              "--generators N --graph FILE with the options instead (trelk --help lists them).\n");
}

// When the search's placement is not one the optimiser may start from, the
// two answers are not compared as if the optimised one could not be worse:
// the console and the report say why.
TEST(OptimiseRun, ASearchPlacementTheOptimiserCannotStartFromIsNotCompared) {
    // Holds the files of one run and the reason expected in both the report and the console.
    struct Case {
        const char* name;
        std::string graph;     // written to g.csv; empty: the hills graph
        std::string boundary;  // written to b.csv when not empty
        std::string keep;      // written to keep.csv when not empty
        int generators;
        std::string reason;  // empty: comparable
    };
    // An expected reason is built as start, then the text of the case, then this tail. The
    // comparable case uses neither.
    const std::string tail = "; so the optimised placement may have a larger overlap than the search's";
    const std::string start = "the search's placement is not one the optimiser could start from: ";
    // The first case is the control, with no reason given. The others cover one reason each: a
    // sensor off the boundary, a kept location left out, and two sensors at one point.
    const Case cases[] = {
        {"the hills boundary: comparable", "", readTextFile(hillsBoundary), "", 4, ""},
        {"a sensor off the boundary", "", sparseHillsBoundary, "", 4,
         start +
             "it puts 1 sensor at a location the optimiser may not use (only boundary points that are source "
             "points): (2, 9)" +
             tail},
        {"a kept location the search did not choose", "", "", "x,y\n5,5\n", 4,
         start + "it lacks 1 of the kept locations: (5, 5)" + tail},
        {"two sensors at one location", sharedLocationGraph, sharedLocationBoundary, "", 3,
         start + "it puts two or more sensors at one location, where the optimiser places each at its own" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        // The graph's name has to stay at index 3, after "--generators", its number and "--graph",
        // because a case with a graph of its own replaces that element below.
        std::vector<std::string> arguments = {
            "--generators", std::to_string(c.generators), "--graph", hillsGraph, "--optimise", "--json", "run.json"};
        if (!c.graph.empty()) {
            writeTextFile(dir.path / "g.csv", c.graph);
            arguments[3] = "g.csv";
        }
        if (!c.boundary.empty()) {
            writeTextFile(dir.path / "b.csv", c.boundary);
            arguments.insert(arguments.end(), {"--boundary", "b.csv"});
        }
        // An empty text leaves the option out. Passing an empty keep file would be something else:
        // the program rejects it as an error.
        if (!c.keep.empty()) {
            writeTextFile(dir.path / "keep.csv", c.keep);
            arguments.insert(arguments.end(), {"--keep", "keep.csv"});
        }
        const ProgramRun run = runProgram(TRELK_BINARY, arguments, dir.path, "");
        // A placement that cannot be compared is a remark in the output, not an error, so each of
        // the four runs has to succeed.
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const ProgramRun digest = runProgram("python3", {jsonDigestScript, "run.json"}, dir.path, "");
        ASSERT_EQ(digest.exitStatus, 0) << digest.err;
        auto facts = factsOf(digest.out);
        EXPECT_EQ(facts["literal_comparable"], c.reason.empty() ? "True" : "False");
        EXPECT_EQ(facts["literal_incomparable_reason"], c.reason.empty() ? "None" : c.reason);
        // The console gives the same reason as the report, after "no; ", so a change of wording in
        // one place alone fails here.
        EXPECT_EQ(valueAfter(run.out, "Search's placement comparable with the optimised one:"),
                  c.reason.empty() ? "yes" : "no; " + c.reason);
        // "Never worse" holds where the two are comparable.
        if (c.reason.empty()) {
            EXPECT_EQ(facts["not_worse_than_search"], "True");
        }
    }
}

// A search that would take longer than the optimiser's limit is left out:
// the optimiser places the sensors from a start of its own, and every output
// says that the search's figures were not computed. Just under the line the
// search runs as before. The hills graph's estimate: 100 x 99 pairs of
// 8 x 4 + 24 / 2 units, 0.000697 s.
TEST(OptimiseRun, ASearchSlowerThanTheOptimiserIsLeftOut) {
    ScratchDirectory dir;
    const ProgramRun run = runProgram(
        TRELK_BINARY, {"--generators", "4", "--graph", hillsGraph, "--optimise=0.0006", "--json", "run.json"}, dir.path,
        "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string warning =
        "the search was not run: its queue of 9900 candidate pairs would take about 0.000697 s, longer than the "
        "optimiser's limit of 0.0006 s, so the optimiser started from a placement of its own and the search's own "
        "figures were not computed";
    EXPECT_EQ(run.err, "Warning: " + warning + "\n");
    const std::string results = readTextFile(dir.path / "results.txt");
    ASSERT_TRUE(run.out.starts_with(results + "\n")) << run.out;
    EXPECT_EQ(valueAfter(run.out, "Search's own maximum and mean pairwise overlap (decimal):"), "not computed");
    EXPECT_EQ(valueAfter(run.out, "Search's placement comparable with the optimised one:"),
              "no; the search was not run (see the warnings)");
    // A valid placement: four distinct source points of the graph.
    const std::string locations = locationsAfter(run.out);
    std::istringstream placed(locations);
    std::vector<std::string> distinct;
    for (std::string sensor; placed >> sensor;) {
        std::string point;
        placed >> point;
        sensor += point;
        distinct.push_back(sensor.substr(sensor.find(':') + 1));
    }
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << locations;
    ASSERT_EQ(distinct.size(), 4u) << locations;
    for (const std::string& point : distinct) {
        // "(x,y)" of the 10 x 10 hills grid, every one a source point
        EXPECT_TRUE(point.size() == 5 && point[0] == '(' && point[2] == ',' && point[4] == ')') << point;
    }
    const ProgramRun digest = runProgram("python3", {jsonDigestScript, "run.json"}, dir.path, "");
    ASSERT_EQ(digest.exitStatus, 0) << digest.err;
    auto facts = factsOf(digest.out);
    EXPECT_EQ(facts["literal"], "None");
    EXPECT_EQ(facts["literal_comparable"], "False");
    EXPECT_EQ(facts["warning"], warning);
    EXPECT_EQ(facts["locations"], locations);

    // Just under the line, the search runs and its figures are shown.
    const ProgramRun searched =
        runProgram(TRELK_BINARY, {"--generators", "4", "--graph", hillsGraph, "--optimise=0.0007"}, dir.path, "");
    ASSERT_EQ(searched.exitStatus, 0) << searched.err;
    EXPECT_EQ(searched.err, "");
    EXPECT_NE(valueAfter(searched.out, "Search's own maximum and mean pairwise overlap (decimal):"), "not computed");
}

// Warnings about the search's placement say so when --optimise replaced it;
// the report's warnings describe the placement written, and those about the
// search's placement stay with its figures.
TEST(OptimiseRun, PlacementWarningsNameThePlacementTheyAreAbout) {
    // Both cases run in this directory, and the second run replaces the report and results of the
    // first.
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", sharedLocationGraph);
    writeTextFile(dir.path / "b.csv", sharedLocationBoundary);
    // --quiet does not suppress warnings: they still go to standard error, where both cases expect
    // two of them.
    const std::vector<std::string> arguments = {"--generators", "3",      "--graph",  "g.csv",  "--boundary",
                                                "b.csv",        "--json", "run.json", "--quiet"};
    // The common start of two messages. One goes on for a placement that is reported, the other
    // for a placement that --optimise replaced.
    const std::string singleRecord =
        "the search never found a placement without two sensors overlapping completely; its only placement";
    struct Case {
        const char* name;
        bool optimise;
        std::string err;
        std::vector<std::string> warnings;         // the report's "warning" lines
        std::vector<std::string> literalWarnings;  // its "literal_warning" lines
    };
    const std::string searchShared =
        "the search's placement, which --optimise replaced, puts 2 sensors at (4, 0); sensors at one location "
        "overlap completely";
    const std::string searchSingle =
        singleRecord +
        ", which --optimise replaced, gives the search's own figures, the largest and mean overlap "
        "over all its pairs";
    const std::string shared = "the placement puts 2 sensors at (4, 0); sensors at one location overlap completely";
    const std::string single = singleRecord +
                               " is reported, with the largest and mean overlap over all its pairs; fewer sensors "
                               "may give a usable placement";
    // With --optimise, the two remarks change their wording and move from the report's warnings to
    // its literal warnings. The optimised placement causes none of its own, so that list is empty.
    // The order, single placement before shared location, is part of the check.
    const Case cases[] = {
        {"search only", false, "Warning: " + single + "\nWarning: " + shared + "\n", {single, shared}, {}},
        {"optimised",
         true,
         "Warning: " + searchSingle + "\nWarning: " + searchShared + "\n",
         {},
         {searchSingle, searchShared}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, so that --optimise does not stay in the shared list for a later case.
        std::vector<std::string> withOptimise = arguments;
        if (c.optimise) withOptimise.push_back("--optimise");
        const ProgramRun run = runProgram(TRELK_BINARY, withOptimise, dir.path, "");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        const ProgramRun digest = runProgram("python3", {jsonDigestScript, "run.json"}, dir.path, "");
        ASSERT_EQ(digest.exitStatus, 0) << digest.err;
        std::vector<std::string> warnings;
        std::vector<std::string> literalWarnings;
        // factsOf would keep just the last of several lines with the same key, so the warnings are
        // collected here, in the order of the digest.
        std::istringstream lines(digest.out);
        for (std::string line; std::getline(lines, line);) {
            // 8 and 16 are the lengths of "warning " and "literal_warning ", each with its space.
            // A literal_warning line does not start with "warning ", so it lands in one list and
            // not in both.
            if (line.starts_with("warning ")) warnings.push_back(line.substr(8));
            if (line.starts_with("literal_warning ")) literalWarnings.push_back(line.substr(16));
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(literalWarnings, c.literalWarnings);
        // The placement written holds three distinct locations with --optimise.
        const std::string results = readTextFile(dir.path / "results.txt");
        // The search leaves sensors 001 and 002 both at (4, 0). The optimiser puts 002 at (5, 0)
        // and so uses the three boundary points once each.
        EXPECT_EQ(locationsAfter(results),
                  c.optimise ? "001:(4, 0) 002:(5, 0) 003:(1, 0)" : "001:(4, 0) 002:(4, 0) 003:(1, 0)");
    }
}
