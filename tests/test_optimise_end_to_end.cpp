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

const std::string hillsGraph = std::string(TRELK_SOURCE_DIR) + "/examples/hills.csv";
const std::string hillsBoundary = std::string(TRELK_SOURCE_DIR) + "/examples/hills_boundary.csv";
const std::string jsonDigestScript = std::string(TRELK_SOURCE_DIR) + "/tests/support/json_digest.py";

// "key rest of line" pairs of a digest.
std::map<std::string, std::string> factsOf(const std::string& digest) {
    std::map<std::string, std::string> facts;
    std::istringstream lines(digest);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

}  // namespace

TEST(OptimiseRun, FilesConsoleAndJsonDescribeTheSameBetterPlacement) {
    ScratchDirectory dir;
    const std::vector<std::string> arguments = {"--generators", "4", "--graph", hillsGraph, "--boundary", hillsBoundary,
                                                "--optimise", "--json", "run.json", "--map", "map.svg"};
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

    // ... the console shows the search's summary first, then the optimised one,
    const std::size_t optimised = run.out.find("Optimised placement (written to the output files):\n");
    ASSERT_NE(optimised, std::string::npos) << run.out;
    EXPECT_EQ(facts["literal_maximum_overlap"], valueAfter(run.out, "Maximum Pairwise overlap (decimal):"));
    EXPECT_EQ(facts["literal_locations"], locationsAfter(run.out));
    EXPECT_EQ(facts["locations"], locationsAfter(run.out, optimised));
    EXPECT_EQ(facts["maximum_overlap"], valueAfter(run.out, "Maximum Pairwise overlap (decimal):", optimised));
    EXPECT_EQ(facts["lower_bound"],
              valueAfter(run.out, "Proven lower bound on the maximum pairwise overlap (decimal):", optimised));
    EXPECT_EQ(valueAfter(run.out, "Maximum pairwise overlap proven optimal:", optimised),
              facts["proven_optimal"] == "True" ? "yes" : "no; gap ");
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

TEST(OptimiseRun, KeptLocationsLeadThePlacement) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "keep.csv", "x,y\n9,9\n0,0\n9,9\n\n");
    const ProgramRun run = runProgram(
        TRELK_BINARY, {"--generators", "4", "--graph", hillsGraph, "--optimise", "--keep", "keep.csv", "--quiet"},
        dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string results = readTextFile(dir.path / "results.txt");
    EXPECT_TRUE(locationsAfter(results).starts_with("001:(9, 9) 002:(0, 0) 003:"))
        << results;
}

TEST(OptimiseRun, BadKeepFilesAndMisplacedOptionsStopWithStatusTwo) {
    const std::string usageStart = "Usage: trelk --generators N --graph FILE";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string keep;  // written to keep.csv when not empty
        std::string err;   // the first line of standard error
    };
    const std::vector<std::string> base = {"--generators", "2", "--graph", "line.csv", "--optimise"};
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
        {"--keep without --optimise", {"--generators", "2", "--graph", "line.csv", "--keep", "keep.csv"}, "x,y\n0,0\n",
         "Error: the option --keep needs --optimise."},
        {"time limit that is not a number", {"--generators", "2", "--graph", "line.csv", "--optimize=soon"}, "",
         "Error: the time limit of --optimize must be a number of seconds above 0: \"soon\"."},
        {"fewer candidate locations than sensors", with({"--boundary", "keep.csv"}), "x,y\n0,0\n0,0\n",
         "Error: --optimise places 2 sensors at distinct locations, but there are only 1 candidate locations "
         "(boundary points that are source points)."},
        {"time limit of zero", {"--generators", "2", "--graph", "line.csv", "--optimise=0"}, "",
         "Error: the time limit of --optimise must be a number of seconds above 0: \"0\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        writeTextFile(dir.path / "line.csv", fourPointLineGraph());
        if (!c.keep.empty()) writeTextFile(dir.path / "keep.csv", c.keep);
        const ProgramRun run = runProgram(TRELK_BINARY, c.arguments, dir.path, "");
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
        EXPECT_FALSE(fs::exists(dir.path / "results.txt"));
    }
    // The dialogue has no options: typed at its first prompt, one is named as a batch option.
    ScratchDirectory dir;
    const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dir.path, "--optimise\n");
    EXPECT_EQ(dialogue.exitStatus, 2);
    EXPECT_EQ(dialogue.err,
              "Error: options such as \"--optimise\" belong to batch mode, not to the dialogue; run trelk "
              "--generators N --graph FILE with the options instead (trelk --help lists them).\n");
}
