// Drives the built program the way scripts and everyday users do: piped and
// terminal output, warnings about suspect input and results, habits such as
// Windows line endings, and batch mode's JSON report and output checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/summary_text.h"

namespace fs = std::filesystem;

namespace {

// The programs run with a scratch directory as their working directory, so the paths to the
// examples and helper scripts are built from the source directory instead of being relative to it.
const std::string hillsGraph = std::string(TRELK_SOURCE_DIR) + "/examples/hills.csv";
const std::string hillsBoundary = std::string(TRELK_SOURCE_DIR) + "/examples/hills_boundary.csv";
const std::string ptyRun = std::string(TRELK_SOURCE_DIR) + "/tests/support/pty_run.py";
// Reads a JSON report the way a script would, with Python's json module.
const std::string jsonDigestScript = std::string(TRELK_SOURCE_DIR) + "/tests/support/json_digest.py";
// The names a run writes into its output directory. The tests loop over them to compare two runs,
// or to check that a refused run left none behind.
const char* const outputFiles[] = {"results.txt", "config.ldm", "config.qem"};

// Three sensors on a small graph whose search ends with its first pass cut
// short, at a placement holding one location three times.
const std::string sharedLocationGraph =
    "h\n0,0,1,0,4,8\n0,0,2,0,2,3\n0,0,3,0,4,3\n0,0,5,0,1,9\n0,0,6,0,1,7\n1,0,0,0,2,1\n1,0,2,0,1,1\n"
    "1,0,4,0,1,8\n1,0,5,0,2,9\n2,0,4,0,4,9\n2,0,5,0,1,5\n2,0,6,0,2,9\n3,0,2,0,4,2\n3,0,4,0,4,2\n3,0,5,0,1,4\n"
    "4,0,0,0,4,7\n4,0,1,0,4,7\n4,0,3,0,3,6\n4,0,6,0,4,2\n5,0,1,0,1,1\n5,0,2,0,4,3\n5,0,3,0,2,8\n5,0,4,0,2,7\n"
    "5,0,6,0,1,7\n6,0,0,0,2,1\n6,0,2,0,3,1\n6,0,4,0,1,1\n6,0,5,0,2,8\n";

// The whole percentages a progress label shows, in the order written.
std::vector<int> shownValues(const std::string& out, const std::string& label) {
    std::vector<int> values;
    // The carriage return is part of the marker, so a label counts only where the progress line is
    // written afresh, not where the same words appear elsewhere.
    const std::string marker = "\r" + label + " - Percent Complete: ";
    for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        // std::stoi stops at the first character that is not a digit, so the percent sign or text
        // after the number does no harm. It throws if no number follows the marker.
        values.push_back(std::stoi(out.substr(at + marker.size())));
    }
    return values;
}

// The path is resolved against dir, where the script runs. To read a report from standard input,
// pass "-" as the path and the report's text as input.
ProgramRun digest(const fs::path& dir, const std::string& jsonPath, const std::string& input = "") {
    return runProgram("python3", {jsonDigestScript, jsonPath}, dir, input);
}

}  // namespace

TEST(ScriptUse, ProgressOffATerminalShowsEachValueOnceAndOnATerminalEveryRewrite) {
    ScratchDirectory piped;
    ScratchDirectory terminal;
    // The answers follow the order of the dialogue: the sensor count, the graph, "n" for no
    // boundary file, and an empty line. Each run gets its own directory, so that both sets of
    // output files survive for the comparison at the end.
    const std::string answers = "5\n" + hillsGraph + "\nn\n\n";
    const ProgramRun pipe = runProgram(TRELK_BINARY, {}, piped.path, answers);
    const ProgramRun screen = runProgram("python3", {ptyRun, "stdout", TRELK_BINARY}, terminal.path, answers);
    ASSERT_EQ(pipe.exitStatus, 0) << pipe.err;
    ASSERT_EQ(screen.exitStatus, 0) << screen.err;
    for (const char* label : {"Reading Graph", "Optimizing Sensor Placement"}) {
        const std::vector<int> once = shownValues(pipe.out, label);
        const std::vector<int> every = shownValues(screen.out, label);
        ASSERT_FALSE(once.empty()) << label;
        EXPECT_GT(every.size(), once.size()) << label << ": a terminal sees every rewrite";
        // Every distinct value still shows, in order, once.
        std::vector<int> distinct;
        // Only neighbouring repeats are dropped, so 0, 0, 1, 1, 2 becomes 0, 1, 2. A value that
        // came back later would stay in the list, which keeps the order part of the check.
        for (const int value : every) {
            if (distinct.empty() || distinct.back() != value) distinct.push_back(value);
        }
        EXPECT_EQ(once, distinct) << label;
    }
    // An upper bound on the whole piped output, which repeated progress lines would swell.
    EXPECT_LT(pipe.out.size(), 16000u);
    for (const char* file : outputFiles) {
        // The two runs take different times, so the processing time is masked before the texts are
        // compared; everything else must match.
        EXPECT_EQ(maskProcessingTime(readTextFile(piped.path / file)),
                  maskProcessingTime(readTextFile(terminal.path / file)))
            << file;
    }
}

// A 40 x 40 grid, each point with rows to the points within 4 steps: a run
// that lasts a second or two, long enough for the status line to show figures.
std::string gridGraph() {
    std::string text = "x1,y1,x2,y2,qem,linear\n";
    for (int x = 0; x < 40; ++x) {
        for (int y = 0; y < 40; ++y) {
            // The range is clamped to the grid: x = 0 gives u from 0 to 4, and x = 39 gives 35 to
            // 39. Points near an edge therefore get fewer rows: 81 in the middle, 25 in a corner,
            // the point's own row included.
            for (int u = std::max(0, x - 4); u <= std::min(39, x + 4); ++u) {
                for (int v = std::max(0, y - 4); v <= std::min(39, y + 4); ++v) {
                    // The squared distance plus an offset from 1 to 5 that depends on the source
                    // point alone. Within one source, nearer targets therefore still cost less,
                    // while sources differ from each other. From (0, 0) to (1, 2) it is 1 + 4 + 0
                    // + 1 = 6.
                    const int qem = (u - x) * (u - x) + (v - y) * (v - y) + (x * 7 + y * 3) % 5 + 1;
                    text += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(u) + "," +
                            std::to_string(v) + "," + std::to_string(qem) + ",1\n";
                }
            }
        }
    }
    return text;
}

TEST(ScriptUse, BatchProgressGoesToAStandardErrorThatIsATerminal) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "grid.csv", gridGraph());
    const ProgramRun run = runProgram(
        "python3", {ptyRun, "stderr", TRELK_BINARY, "--generators", "44", "--graph", "grid.csv"}, dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Only standard error is the terminal here, so standard output must hold the summary alone,
    // byte for byte as in the file.
    EXPECT_EQ(run.out, readTextFile(dir.path / "results.txt"));
    EXPECT_NE(run.err.find("\rtrelk: reading the graph file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("% "), std::string::npos) << run.err;
    // The escape sequence clears from the cursor to the end of the line, so a shorter status text
    // leaves no remains of a longer one.
    EXPECT_NE(run.err.find(" s\x1b[K"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\r\x1b[K")) << "the status line is cleared at the end";
    // 12 of the 1,600 points (under 1 %) hold fewer rows than K = 35: a warning, not a stop.
    EXPECT_NE(run.err.find("\r\x1b[KWarning: 12 source points have fewer rows"), std::string::npos) << run.err;
}

// Each case runs in batch mode and through the dialogue, and the whole of standard error is
// compared. A second line of the same kind, or a warning nobody expected, therefore fails the
// test.
TEST(ScriptUse, SuspectInputAndResultsGiveOneWarningLinePerKind) {
    const std::string lineGraph = fourPointLineGraph();
    // (3,0) and (0,0) lead the ranking; "3.7" and "1.9x" are read as 3 and 1.9.
    const std::string trailingText =
        lineGraph.substr(0, lineGraph.find("3,0,0,0")) + "3.7,0,0,0,3.5,30\n3,0,1,0,2,20\n3,0,2,0,1.2x,10\n";
    // Works on a copy, so the base graph stays intact for the other cases, and changes the first
    // match only. The row must be present: otherwise find returns npos and replace throws
    // std::out_of_range.
    const auto replaced = [&lineGraph](const std::string& row, const std::string& by) {
        std::string text = lineGraph;
        return text.replace(text.find(row), row.size(), by);
    };
    struct Case {
        const char* name;
        std::string graph;
        std::string boundary;  // empty: none
        int generators;
        std::string err;
        // Warnings leave the status at 0; 2 means that the input was refused.
        int exitStatus;
    };
    // Counts in the messages follow from the input. The five boundary lines name (9,9) twice, so
    // they count as 4 points, 2 of them outside the graph, each named once. Appending the data
    // rows again repeats all 12. A boundary file without a header loses (0,0) to the header, so a
    // sensor placed there is no longer on a boundary point and a second warning follows. Lines
    // that hold only commas and blanks give no message.
    const Case cases[] = {
        {"text after numbers", trailingText, "", 2,
         "Warning: 2 number fields in g.csv have text after the number that changes its meaning; only the "
         "number at the start was used; the first: line 11, column x1: \"3.7\" read as 3\n",
         0},
        {"boundary points outside the graph", lineGraph, "x,y\n0,0\n9,9\n3,0\n8,8\n9,9\n", 2,
         "Warning: 2 of the 4 boundary points in \"b.csv\" are not source points of the graph and cover "
         "nothing, so an overlap of 0 with them means nothing: (9, 9), (8, 8)\n",
         0},
        {"no boundary point in the graph", lineGraph, "x,y\n9,9\n8,8\n", 2,
         "Error: none of the 2 boundary points in \"b.csv\" is a source point of the graph, so no placement "
         "can be judged.\n",
         2},
        {"infinite distances", replaced("0,0,3,0,3,30", "0,0,3,0,3,inf") + "1,0,9,0,Infinity,1\n", "", 2,
         "Warning: 2 distance fields in g.csv are infinite, taken as an unreachable target; the first: line 4, column "
         "linear: \"inf\" read as inf\n",
         0},
        {"hexadecimal distances", replaced("2,0,3,0,1,10", "2,0,3,0,0x1p0,0xA"), "", 2,
         "Warning: 2 distance fields in g.csv are written as a hexadecimal number and read as such; the first: line "
         "10, column qem: \"0x1p0\" read as 1\n",
         0},
        {"a graph without a header", lineGraph.substr(lineGraph.find('\n') + 1), "", 2,
         "Warning: the first line of \"g.csv\", \"0,0,1,0,1,10\", reads as numbers in every field, yet it was taken "
         "as the header and not read as data; if the file has no header line, add one\n",
         0},
        {"a boundary file without a header", lineGraph, "0,0\n3,0\n1,0\n", 2,
         "Warning: the first line of \"b.csv\", \"0,0\", reads as numbers in every field, yet it was taken as the "
         "header and not read as data; if the file has no header line, add one\n"
         "Warning: the placement puts 1 of its 2 sensors at locations that are not boundary points: (0, 0); the "
         "search starts from the highest-ranked source points and moves only the sensors it replaces; --optimise "
         "places every sensor on a boundary point\n",
         0},
        {"rows appended twice", lineGraph + lineGraph.substr(lineGraph.find('\n') + 1), "", 2,
         "Warning: 12 rows of the graph \"g.csv\" repeat a target that their source point already lists (4 source "
         "points), so neighbourhoods hold repeated points and overlaps read low; the first: (0, 0) lists (1, 0) in 2 "
         "rows\n",
         0},
        {"one repeated row", lineGraph + "2,0,3,0,1,10\n", "", 2,
         "Warning: 1 row of the graph \"g.csv\" repeats a target that its source point already lists (1 source "
         "point), so neighbourhoods hold repeated points and overlaps read low; the first: (2, 0) lists (3, 0) in 2 "
         "rows\n",
         0},
        {"lines of commas and blanks at the end", lineGraph + ",,,,,\r\n , ,,,\r\n,,,,,", "x,y\n0,0\n3,0\n,\n", 2, "",
         0},
        {"sensors the search left off the boundary", readTextFile(hillsGraph), "x,y\n0,3\n8,3\n6,9\n0,1\n4,8\n8,7\n", 4,
         "Warning: the placement puts 1 of its 4 sensors at locations that are not boundary points: (2, 9); the "
         "search starts from the highest-ranked source points and moves only the sensors it replaces; --optimise "
         "places every sensor on a boundary point\n",
         0},
        {"one cut-short record with a shared location", sharedLocationGraph, "x,y\n0,0\n4,0\n", 3,
         "Warning: the search never found a placement without two sensors overlapping completely; its only "
         "placement is reported, with the largest and mean overlap over all its pairs; fewer sensors may give "
         "a usable placement\n"
         "Warning: the placement puts 3 sensors at (0, 0); sensors at one location overlap completely\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that no boundary file or output of an earlier case can
        // affect this one.
        ScratchDirectory dir;
        writeTextFile(dir.path / "g.csv", c.graph);
        std::vector<std::string> arguments = {"--generators", std::to_string(c.generators), "--graph", "g.csv"};
        if (!c.boundary.empty()) {
            writeTextFile(dir.path / "b.csv", c.boundary);
            arguments.insert(arguments.end(), {"--boundary", "b.csv"});
        }
        const ProgramRun batch = runProgram(TRELK_BINARY, arguments, dir.path, "");
        EXPECT_EQ(batch.exitStatus, c.exitStatus);
        EXPECT_EQ(batch.err, c.err);
        // The dialogue gives the same lines.
        const std::string answers =
            std::to_string(c.generators) + "\ng.csv\n" + (c.boundary.empty() ? "n\n" : "y\nb.csv\n") + "\n";
        // Runs in the same directory on the same input files as the batch run. Only the way the
        // answers arrive differs, so status and messages must be equal.
        const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dir.path, answers);
        EXPECT_EQ(dialogue.exitStatus, c.exitStatus);
        EXPECT_EQ(dialogue.err, c.err);
        // Checked after both runs, so neither batch mode nor the dialogue may leave an output file
        // when the input is refused.
        if (c.exitStatus != 0) {
            for (const char* file : outputFiles) EXPECT_FALSE(fs::exists(dir.path / file)) << file;
        }
    }
    // The cut-short record reports its largest and mean overlap over all pairs:
    // three sensors at one location overlap completely.
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", sharedLocationGraph);
    writeTextFile(dir.path / "b.csv", "x,y\n0,0\n4,0\n");
    const ProgramRun run =
        runProgram(TRELK_BINARY, {"--generators", "3", "--graph", "g.csv", "--boundary", "b.csv"}, dir.path, "");
    EXPECT_EQ(valueAfter(run.out, "Maximum Pairwise overlap (decimal):"), "1");
    // Three sensors form three pairs, each with an overlap of 1, so the mean is 1 just like the
    // maximum.
    EXPECT_EQ(valueAfter(run.out, "Mean Pairwise overlap (decimal, reject if >= 0.25):"), "1");
    EXPECT_TRUE(run.out.ends_with("(0, 0)\n(0, 0)\n(0, 0)\n")) << run.out;
}

// Neighbourhoods cut short at more than 1 % of the source points stop batch
// runs and sweeps before anything is written, naming the rows found, K and
// the graph that would do; the dialogue keeps its warning and its run.
TEST(ScriptUse, ShortNeighbourhoodsStopBatchRunsButOnlyWarnInTheDialogue) {
    // Six points, K = 2 with two sensors; (5,0) has a single row.
    const std::string shortList = fourPointLineGraph() + "4,0,0,0,9,1\n4,0,1,0,9,1\n4,0,2,0,9,1\n5,0,4,0,9,1\n";
    ScratchDirectory dir;
    // One short point out of six is about 17 %, far over the 1 % limit. The K values this file
    // expects all fit points divided by sensors, rounded down, less one: 6 / 2 - 1 = 2 here, and
    // 1,600 / 44 gives 36 - 1 = 35 for the grid.
    writeTextFile(dir.path / "g.csv", shortList);
    const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dir.path, "2\ng.csv\nn\n\n");
    EXPECT_EQ(dialogue.exitStatus, 0);
    EXPECT_EQ(dialogue.err,
              "Warning: 1 source point has fewer rows than the neighbourhood size K = 2, so its coverage is smaller "
              "than K and its overlaps read low\n");
    EXPECT_TRUE(fs::exists(dir.path / "results.txt"));
    // The dialogue has just written these files. They must go before the batch runs, or the checks
    // below that nothing was written would find them.
    for (const char* file : outputFiles) fs::remove(dir.path / file);

    // Kept apart from the advice because a sweep puts a remark between the two, and because the
    // JSON report is searched for this part alone.
    const std::string refusal =
        "1 of the 6 source points holds fewer rows than the neighbourhood size K = 2 that 2 generators need";
    const std::string advice =
        "; the fewest rows a source point holds is 1. Their coverage would be cut short and their overlaps would "
        "read low, so the placement would look better than it is. A graph for 2 generators keeps at least 2 "
        "targets per source point: trelk-graph --generators 2 (or --neighbours 2); this graph serves 3 generators "
        "or more";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    };
    // The sweep begins with the count that the graph cannot serve, so it must be refused as a
    // whole, although its other count, 3, would run.
    const Case cases[] = {
        {"a single count",
         {"--generators", "2", "--graph", "g.csv", "--json", "run.json"},
         "Error: " + refusal + advice + ".\n"},
        {"a sweep from that count",
         {"--generators", "2:3", "--graph", "g.csv", "--json", "run.json"},
         "Error: " + refusal + " (the smallest count of the sweep)" + advice + ".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun batch = runProgram(TRELK_BINARY, c.arguments, dir.path, "");
        EXPECT_EQ(batch.exitStatus, 2);
        EXPECT_EQ(batch.err, c.err);
        EXPECT_EQ(batch.out, "");
        for (const char* file : outputFiles) EXPECT_FALSE(fs::exists(dir.path / file)) << file;
        // A sweep that had begun would have left this directory for its first count.
        EXPECT_FALSE(fs::exists(dir.path / "n2")) << "no count of the sweep ran";
        const std::string report = readTextFile(dir.path / "run.json");
        EXPECT_NE(report.find("\"error\": \"" + refusal), std::string::npos) << report;
        EXPECT_NE(report.find("\"exit_status\": 2"), std::string::npos) << report;
    }
    // The same graph serves 3 generators: K = 1, which every list reaches.
    const ProgramRun three = runProgram(TRELK_BINARY, {"--generators", "3", "--graph", "g.csv"}, dir.path, "");
    EXPECT_EQ(three.exitStatus, 0) << three.err;
    EXPECT_EQ(three.err, "");
}

TEST(ScriptUse, WindowsLineEndingsAndBlankLinesAtTheEndWork) {
    ScratchDirectory dir;
    // The blank lines at the end mix both kinds of line ending. The boundary file uses Windows
    // endings throughout, with a blank line of its own.
    writeTextFile(dir.path / "line.csv", fourPointLineGraph() + "\n\r\n\n");
    writeTextFile(dir.path / "b.csv", "x,y\r\n0,0\r\n3,0\r\n1,0\r\n\r\n");
    const ProgramRun unix = runProgram(TRELK_BINARY, {}, dir.path, "2\nline.csv\ny\nb.csv\n\n");
    ASSERT_EQ(unix.exitStatus, 0) << unix.err;
    // Read before the next run, which writes its own results.txt over this one.
    const std::string expected = maskProcessingTime(readTextFile(dir.path / "results.txt"));
    // The same files with Windows endings in the typed answers. A carriage return left on an
    // answer would become part of the file name or of the "y".
    const ProgramRun windows = runProgram(TRELK_BINARY, {}, dir.path, "2\r\nline.csv\r\ny\r\nb.csv\r\n\r\n");
    EXPECT_EQ(windows.exitStatus, 0) << windows.err;
    EXPECT_EQ(windows.err, "");
    EXPECT_EQ(maskProcessingTime(readTextFile(dir.path / "results.txt")), expected);
    // A control character in a typed path is shown escaped in the message.
    const ProgramRun odd = runProgram(TRELK_BINARY, {}, dir.path, "2\nno\x1b[31mpe.csv\nn\n");
    EXPECT_EQ(odd.exitStatus, 2);
    // The message must hold the four characters \x1b as text. The raw byte would start a colour
    // sequence on the terminal that shows it.
    EXPECT_EQ(odd.err, "Error: cannot open the graph file \"no\\x1b[31mpe.csv\": no such file.\n");
}

TEST(ScriptUse, JsonReportAgreesWithTheFilesAndTheSummary) {
    ScratchDirectory dir;
    // Neither runs nor runs/n4 exists yet, so the run has to create both before it can write the
    // results, the map and the report there.
    const ProgramRun run =
        runProgram(TRELK_BINARY,
                   {"--generators", "4", "--graph", hillsGraph, "--boundary", hillsBoundary, "--output-dir", "runs/n4",
                    "--map", "runs/n4/map.svg", "--json", "runs/n4/run.json"},
                   dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string results = readTextFile(dir.path / "runs/n4/results.txt");
    EXPECT_EQ(run.out, results) << "the output directory was created with its parents";
    const ProgramRun report = digest(dir.path, "runs/n4/run.json");
    ASSERT_EQ(report.exitStatus, 0) << report.err;
    // The files are named in full, wherever the run was started.
    const std::string runs = (fs::canonical(dir.path) / "runs/n4/").string();
    // The time, overlaps and locations are taken from results.txt rather than written here, so the
    // comparison proves that report and file agree. The fixed figures belong to the example: 100
    // source points and 4 sensors give a neighbourhood size of 100 / 4 - 1 = 24.
    const std::string expected =
        "keys version generators graph boundary source_points neighbourhood_size maximum_overlap mean_overlap "
        "covered_points covered_fraction processing_time_ms locations warnings files exit_status\n"
        "version 0.3.1\ngenerators 4\ngraph " +
        hillsGraph + "\nboundary " + hillsBoundary + "\nsource_points 100\nneighbourhood_size 24\nprocessing_time_ms " +
        valueAfter(results, "Processing Time (ms):") + "\nexit_status 0\nmaximum_overlap " +
        valueAfter(results, "Maximum Pairwise overlap (decimal):") + "\nmean_overlap " +
        valueAfter(results, "Mean Pairwise overlap (decimal, reject if >= 0.25):") + "\nlocations " +
        locationsAfter(results) + "\nfiles results=" + runs + "results.txt ldm=" + runs + "config.ldm qem=" + runs +
        "config.qem map=" + runs + "map.svg\n";
    EXPECT_EQ(report.out, expected);

    // "-" puts the report, and nothing else, on standard output.
    const ProgramRun toOut =
        runProgram(TRELK_BINARY, {"--generators", "4", "--graph", hillsGraph, "--json", "-"}, dir.path, "");
    ASSERT_EQ(toOut.exitStatus, 0) << toOut.err;
    // The captured output goes to the JSON parser unchanged, so a summary or progress text mixed
    // into it would make the digest fail.
    const ProgramRun fromOut = digest(dir.path, "-", toOut.out);
    ASSERT_EQ(fromOut.exitStatus, 0) << fromOut.err << toOut.out;
    EXPECT_NE(fromOut.out.find("\nlocations " + locationsAfter(readTextFile(dir.path / "results.txt")) + "\n"),
              std::string::npos)
        << fromOut.out;
}

TEST(ScriptUse, AFailedRunStillWritesItsJsonReport) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", "h\n0,0,1,0,1,1\nx,0,1,0,1,1\n");
    const ProgramRun run =
        runProgram(TRELK_BINARY, {"--generators", "2", "--graph", "g.csv", "--json", "run.json"}, dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    const ProgramRun report = digest(dir.path, "run.json");
    ASSERT_EQ(report.exitStatus, 0) << report.err;
    // The line ends on both sides make this match a whole line, so a status such as 21 could not
    // pass.
    EXPECT_NE(report.out.find("\nexit_status 2\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("\nmaximum_overlap null\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("\nfiles results=None ldm=None qem=None map=None\n"), std::string::npos) << report.out;
    EXPECT_TRUE(
        report.out.ends_with("\nerror g.csv, line 3, column x1: \"x\" is not a number (expected a whole "
                             "number from -2147483648 to 2147483647)\n"))
        << report.out;
    for (const char* file : outputFiles) EXPECT_FALSE(fs::exists(dir.path / file)) << file;
}

TEST(ScriptUse, ALostSummaryMakesTheRunFail) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", fourPointLineGraph());
    // exec replaces the shell with the program, so the status seen is the program's own. The
    // quotes keep a path with spaces in one piece.
    const std::string run = std::string("exec \"") + TRELK_BINARY + "\" --generators 2 --graph line.csv";
    // The first closes standard output before the program starts. The second opens normally, but
    // each write to the device fails as if the disk were full, an error that buffering can delay
    // until the output is flushed.
    for (const char* redirect : {" >&-", " >/dev/full"}) {
        SCOPED_TRACE(redirect);
        const ProgramRun lost = runProgram("sh", {"-c", run + redirect}, dir.path, "");
        // Status 1 sets a lost summary apart from refused input, which gives 2.
        EXPECT_EQ(lost.exitStatus, 1);
        EXPECT_EQ(lost.err, "Error: the summary could not be written to standard output.\n");
        EXPECT_EQ(readTextFile(dir.path / "config.ldm"), "001, 002\n0,30\n30,0\n") << "the files are written";
    }
    // With --quiet there is no summary to lose, so the full device does not matter and the run
    // succeeds.
    const ProgramRun quiet = runProgram("sh", {"-c", run + " --quiet >/dev/full"}, dir.path, "");
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.err;
}

TEST(ScriptUse, OutputsThatCannotBeCreatedStopTheRunBeforeItReadsAnything) {
    const std::string reason = withoutPrivilegesUnavailable();
    // The superuser is not held back by permission bits, so the test means nothing unless the
    // program can run without privileges.
    if (!reason.empty()) GTEST_SKIP() << reason;
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", fourPointLineGraph());
    fs::create_directory(dir.path / "locked");
    // The scratch directory is opened to everyone and the graph made readable, so the unprivileged
    // run can fail only because of "locked". That one may be listed and entered but not written
    // to.
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir.path / "line.csv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    RunOptions asUser;
    asUser.withoutPrivileges = true;
    const struct {
        std::vector<std::string> extra;
        std::string err;
    } cases[] = {
        {{"--output-dir", "locked"}, "Error: the output directory \"locked\" cannot be written: permission denied.\n"},
        {{"--output-dir", "locked/deeper"},
         "Error: the output directory \"locked/deeper\" cannot be created: permission denied.\n"},
        {{"--map", "locked/map.svg"},
         "Error: the map \"locked/map.svg\" cannot be written in \"locked\": permission denied.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--generators", "2", "--graph", "line.csv"};
        // The extra options come after a command line that would otherwise succeed, so the refusal
        // is due to them alone.
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ProgramRun run = runProgram(TRELK_BINARY, arguments, dir.path, "", asUser);
        EXPECT_EQ(run.exitStatus, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        // In the map case the output directory is the writable scratch directory, so a missing
        // results.txt shows that the run stopped early and was not merely unable to write.
        EXPECT_FALSE(fs::exists(dir.path / "results.txt"));
    }
}

// A keep file without a header loses its first location to the header: the
// run says so, as for the graph and boundary files.
TEST(ScriptUse, AKeepFileWhoseFirstLineIsALocationIsNamed) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", fourPointLineGraph());
    // The first location is lost as the header, which leaves only (0,0) as data.
    writeTextFile(dir.path / "k.csv", "3,0\r\n0,0\r\n");
    const ProgramRun run = runProgram(
        TRELK_BINARY, {"--generators", "2", "--graph", "line.csv", "--optimise", "--keep", "k.csv", "--quiet"},
        dir.path, "");
    EXPECT_EQ(run.exitStatus, 0);
    // The warning has to appear although --quiet is given: that option does not silence warnings.
    EXPECT_EQ(run.err,
              "Warning: the first line of \"k.csv\", \"3,0\", reads as numbers in every field, yet it was taken as the "
              "header and not read as data; if the file has no header line, add one\n");
    // The same two locations under a real header must give no message, which ties the warning to
    // the missing header and not to the locations or the line endings.
    writeTextFile(dir.path / "k.csv", "x,y\r\n3,0\r\n0,0\r\n");
    const ProgramRun headed = runProgram(
        TRELK_BINARY, {"--generators", "2", "--graph", "line.csv", "--optimise", "--keep", "k.csv", "--quiet"},
        dir.path, "");
    EXPECT_EQ(headed.exitStatus, 0);
    EXPECT_EQ(headed.err, "");
}

// The dialogue run in the checkout, as the README shows, leaves no file that
// git would offer to commit; the same names elsewhere in the tree still count.
TEST(ScriptUse, TheDialoguesFilesInTheCheckoutAreIgnoredByGit) {
    if (runProgram("git", {"--version"}, fs::current_path(), "").exitStatus != 0)
        GTEST_SKIP() << "git is not installed";
    ScratchDirectory checkout;
    // A new repository in a scratch directory, so the real checkout is neither changed nor able to
    // affect the result. Only the project's .gitignore is copied into it.
    ASSERT_EQ(runProgram("git", {"init", "-q", "."}, checkout.path, "").exitStatus, 0);
    writeTextFile(checkout.path / ".gitignore", readTextFile(std::string(TRELK_SOURCE_DIR) + "/.gitignore"));
    fs::create_directories(checkout.path / "examples");
    writeTextFile(checkout.path / "examples" / "hills.csv", readTextFile(hillsGraph));
    const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, checkout.path, "4\nexamples/hills.csv\nn\n\n");
    ASSERT_EQ(dialogue.exitStatus, 0) << dialogue.err;
    // If a file were missing, its absence from the status below would prove nothing about the
    // ignore rules.
    for (const char* file : outputFiles) ASSERT_TRUE(fs::exists(checkout.path / file)) << file;
    // Has the name of an output file but lies in a subdirectory, so an ignore rule that matched at
    // any depth would hide it and fail the test.
    writeTextFile(checkout.path / "examples" / "results.txt", "kept on purpose\n");
    // Without --untracked-files=all git would sum up the untracked directory as "examples/" and
    // not name the files in it.
    const ProgramRun status = runProgram("git", {"status", "--porcelain", "--untracked-files=all"}, checkout.path, "");
    ASSERT_EQ(status.exitStatus, 0) << status.err;
    EXPECT_EQ(status.out, "?? .gitignore\n?? examples/hills.csv\n?? examples/results.txt\n");
}
