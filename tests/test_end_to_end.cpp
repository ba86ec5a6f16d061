// Drives the built program through standard input in a scratch directory and
// checks standard output, standard error, the exit status and the three files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The expected texts are spelled out here rather than shared with the program, so any change to
// its wording, spacing or line ends has to be made here too.
const std::string banner =
    "Welcome to TRELK v0.3.1.\n"
    "Developed by the trelk project team.\n"
    "This program takes a csv used to store a graph of distances.\n"
    "CSV must be headered with x1, y1, x2, y2, quasimetric embedding distance, and linear distance.\n"
    "Need help? Ask the trelk project maintainers (see the README for how to reach them).\n";

const std::string lineGraph = fourPointLineGraph();

// Each update starts with a carriage return and has no line feed, so on a terminal it overwrites
// the one before. In captured output they all remain, one after another, and the exact sequence of
// percentages can be checked.
std::string progress(const std::string& label, std::initializer_list<int> values) {
    std::string text;
    for (int value : values) text += "\r" + label + " - Percent Complete: " + std::to_string(value) + "%";
    return text;
}

const std::string notice =
    "Reading graph. This step may take several minutes. Want to speed up? Add a boundary file.\n";
const std::string startLine =
    "\nStarting TRELK algorithm. This program may take upwards of several hours to run. Please remain patient.\n";

// Serves for standard output and for results.txt, which hold the same text. The time differs from
// run to run, so <ms> stands in its place, and real output must go through maskProcessingTime
// before it is compared.
std::string summary(const std::string& max, const std::string& mean, const std::string& locations) {
    return "Maximum Pairwise overlap (decimal):\n" + max + "\nProcessing Time (ms):\n<ms>\n" +
           "Mean Pairwise overlap (decimal, reject if >= 0.25):\n" + mean + "\nRecommended sensor locations:\n" +
           locations;
}

// Each test gets its own directory. The program runs with it as its working directory, so the
// relative names typed as answers and the files it writes both end up there.
struct Trelk : ::testing::Test {
    ScratchDirectory dir;
    ProgramRun run(const std::string& input) { return runProgram(TRELK_BINARY, {}, dir.path, input); }
    void write(const std::string& name, const std::string& text) { writeTextFile(dir.path / name, text); }
    std::string read(const std::string& name) { return readTextFile(dir.path / name); }
    bool exists(const std::string& name) { return fs::exists(dir.path / name); }
};

}  // namespace

TEST_F(Trelk, RankedRunWritesDialogueProgressSummaryAndFiles) {
    write("line.csv", lineGraph);
    // The exact comparison of results.txt below fails if any of this older text is kept, for
    // instance by appending to the file.
    write("results.txt", "an older and much longer results file that must be replaced\n\n\n");
    // The answers are the count, the graph path, n for no boundary file, and an empty line for the
    // closing prompt.
    const ProgramRun result = run("2\nline.csv\nn\n\n");

    const std::string locations = "(3, 0)\n(0, 0)\n";
    // The prompts run together on one line because the answers come from a pipe and are not
    // echoed. Reading reports 0 to 75 and placement 25 to 100, in four steps each.
    const std::string expected = banner +
                                 "Enter the number of generators: Enter the path to the graph CSV file: Received\n" +
                                 "Boundary File? [y/n]: Reading files. Please be patient.\n" + notice +
                                 progress("Reading Graph", {0, 25, 50, 75}) + startLine +
                                 progress("Optimizing Sensor Placement", {25, 50, 75, 100}) + "\n" +
                                 summary("0", "0", locations) + "Press Enter to exit...";
    // Compares the whole output, so extra text or a changed order fails as well.
    EXPECT_EQ(maskProcessingTime(result.out), expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(maskProcessingTime(read("results.txt")), summary("0", "0", locations));
    EXPECT_EQ(read("config.ldm"), "001, 002\n0,30\n30,0\n");
    // The two directions differ here, 3.5 and 3, so a matrix written with its rows and columns
    // exchanged would fail. config.ldm could not show that, as it has 30 both ways.
    EXPECT_EQ(read("config.qem"), "001, 002\n0,3.5\n3,0\n");
}

TEST_F(Trelk, BoundaryRunUsesBoundaryLabelAndReportsTheOnlyRecord) {
    // (3,0) and (0,0) lead the ranking and both cover only (1,0): the first
    // pass conflicts at once (overlap 1), and the single boundary pair is the
    // whole queue, so the interrupted pass is the only record there is.
    write("g.csv",
          "h\n0,0,1,0,1,1\n0,0,2,0,5,2\n3,0,1,0,1,7\n3,0,2,0,8,8\n1,0,2,0,1,1\n1,0,0,0,1,1\n"
          "2,0,1,0,1,1\n2,0,0,0,1,1\n");
    // One data line gives a single boundary point, and so a single step in each of the two
    // progress displays checked below.
    write("b.csv", "x,y\n1,0\n");
    const ProgramRun result = run("2\ng.csv\ny\nb.csv\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The full text is compared, so both warnings must appear, in this order, with nothing else on
    // standard error. The run still counts as a success, with status 0.
    EXPECT_EQ(result.err,
              "Warning: the search never found a placement without two sensors overlapping completely; its only "
              "placement is reported, with the largest and mean overlap over all its pairs; fewer sensors may "
              "give a usable placement\n"
              "Warning: the placement puts 2 of its 2 sensors at locations that are not boundary points: (3, 0), "
              "(0, 0); the search starts from the highest-ranked source points and moves only the sensors it "
              "replaces; --optimise places every sensor on a boundary point\n");
    EXPECT_NE(result.out.find("Boundary File? [y/n]: Enter the path to the boundary file: Reading files."),
              std::string::npos);
    EXPECT_NE(maskProcessingTime(result.out)
                  .find(notice + progress("Reading Graph and Bounds", {0}) + startLine +
                        progress("Optimizing Sensor Placement", {100}) + "\n" + summary("1", "1", "(3, 0)\n(0, 0)\n")),
              std::string::npos)
        << result.out;
    // The graph has no row between (0,0) and (3,0) in either direction, and those entries are
    // written as 0.
    EXPECT_EQ(read("config.ldm"), "001, 002\n0,0\n0,0\n");
}

TEST_F(Trelk, DialogueParsingRules) {
    write("line.csv", lineGraph);
    // The file is named s because that is what remains of "yes" once y and e have been taken.
    write("s", "x,y\n1,0\n");
    // Empty lines before the count are skipped and the rest of the count line
    // is discarded; "yes" takes y, discards e, and "s" is the boundary path.
    ProgramRun result = run("\n\n2 sensors please\nline.csv\nyes\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The label with "and Bounds" shows that the boundary file was really used, not just asked
    // for.
    EXPECT_NE(result.out.find("Reading Graph and Bounds"), std::string::npos);

    // An upper-case Y means no: no boundary prompt, ranked mode.
    result = run("2\nline.csv\nY\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.find("Enter the path to the boundary file"), std::string::npos);
    // The label must be followed directly by the percentage, which rules out the longer boundary
    // label.
    EXPECT_NE(result.out.find("\rReading Graph - Percent Complete: 0%"), std::string::npos);

    // Standard input ending at the closing prompt still ends the run with 0.
    result = run("2\nline.csv\nn");
    // There is no line feed after n and nothing left for the closing prompt, so the program meets
    // the end of its input there.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("Press Enter to exit..."));
}

// One wrong input and a part of the message it must give. The pointers are not owned, so the texts
// behind them must outlive the table.
struct BadInputCase {
    const char* name;
    const char* graph;     // nullptr: no graph file is written
    const char* boundary;  // nullptr: no boundary file is written
    const char* input;
    const char* errorPart;
};

TEST_F(Trelk, BadInputStopsWithOneLineAndStatusTwoAndWritesNothing) {
    // The table keeps c_str() pointers into this string, so it must stay unchanged and alive until
    // the loop is done.
    const std::string good = lineGraph;
    const BadInputCase cases[] = {
        {"count not a number", good.c_str(), nullptr, "abc\nline.csv\nn\n", "not a whole number"},
        {"count empty input", good.c_str(), nullptr, "", "not a whole number"},
        {"count one", good.c_str(), nullptr, "1\nline.csv\nn\n", "is 1; enter a whole number of at least 2"},
        {"count zero", good.c_str(), nullptr, "0\nline.csv\nn\n", "is 0;"},
        {"count negative", good.c_str(), nullptr, "-3\nline.csv\nn\n", "is -3;"},
        {"count too large", good.c_str(), nullptr, "3\nline.csv\nn\n",
         "the graph has 4 source points, too few for 3 generators (each needs two); the largest count allowed is 2"},
        {"graph missing", nullptr, nullptr, "2\nnone.csv\nn\n", "\"none.csv\": no such file"},
        {"graph is a directory", nullptr, nullptr, "2\n.\nn\n", "\".\": it is a directory"},
        {"graph empty path", nullptr, nullptr, "2\n\nn\n", "no path was given"},
        {"graph header only", "x1,y1,x2,y2,q,l\n", nullptr, "2\nline.csv\nn\n",
         "holds no data line with a quasimetric embedding distance above 0"},
        {"graph bad field", "h\n0,0,1,0,1,1\n0,0,1,zero,1,1\n", nullptr, "2\nline.csv\nn\n",
         "line.csv, line 3, column y2: \"zero\" is not a number (expected a whole number"},
        {"graph out of range", "h\n0,0,1,0,1e999,1\n", nullptr, "2\nline.csv\nn\n",
         "line.csv, line 2, column qem: \"1e999\" is out of range"},
        {"graph blank line", "h\n0,0,1,0,1,1\n\n0,0,1,0,1,1\n", nullptr, "2\nline.csv\nn\n",
         "line.csv, line 3: the line is blank"},
        {"graph short line", "h\n0,0,1,0,1\n", nullptr, "2\nline.csv\nn\n",
         "line.csv, line 2: 5 fields found, 6 needed (x1, y1, x2, y2, qem, linear)"},
        {"boundary missing", good.c_str(), nullptr, "2\nline.csv\ny\nb.csv\n",
         "cannot open the boundary file \"b.csv\": no such file"},
        {"boundary header only", good.c_str(), "x,y\n", "2\nline.csv\ny\nb.csv\n",
         "the boundary file \"b.csv\" holds no points"},
        {"boundary bad field", good.c_str(), "x,y\n1,0\n1,\n", "2\nline.csv\ny\nb.csv\n",
         "b.csv, line 3, column y: \"\" is not a number"},
    };
    for (const BadInputCase& c : cases) {
        // A new directory for each case, so that no input file of an earlier case is found by
        // mistake and the checks for missing output files concern this run alone.
        ScratchDirectory scratch;
        if (c.graph != nullptr) writeTextFile(scratch.path / "line.csv", c.graph);
        if (c.boundary != nullptr) writeTextFile(scratch.path / "b.csv", c.boundary);
        const ProgramRun result = runProgram(TRELK_BINARY, {}, scratch.path, c.input);
        EXPECT_EQ(result.exitStatus, 2) << c.name;
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << c.name << ": " << result.err;
        EXPECT_TRUE(result.err.starts_with("Error: ")) << c.name;
        // The first line feed must also be the last character, which allows exactly one line.
        // Empty text would pass this comparison, since both sides wrap to the same value, but the
        // check for "Error: " above fails then.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << c.name << ": one line expected";
        EXPECT_FALSE(fs::exists(scratch.path / "results.txt")) << c.name;
        EXPECT_FALSE(fs::exists(scratch.path / "config.ldm")) << c.name;
        EXPECT_FALSE(fs::exists(scratch.path / "config.qem")) << c.name;
        // The closing prompt belongs to finished runs; after an error the program must end without
        // waiting for Enter.
        EXPECT_EQ(result.out.find("Press Enter to exit"), std::string::npos) << c.name;
    }
}

TEST_F(Trelk, AnOutputPathThatHoldsNoFileStopsTheRunBeforeItReads) {
    // The graph and the answers are good, so the output path is the one thing that can stop the
    // run.
    write("line.csv", lineGraph);
    fs::create_directory(dir.path / "results.txt");
    ProgramRun result = run("2\nline.csv\nn\n\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "Error: the output file \"results.txt\" is a directory.\n");
    // Shows that the output paths are checked after the dialogue but before the files are read, so
    // a long run is not lost at its end.
    EXPECT_EQ(result.out.find("Reading files"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path / "config.ldm"));

    // The directory has to go first, or the second run would stop at results.txt again and not
    // reach the check of config.qem.
    fs::remove(dir.path / "results.txt");
    // On Linux /dev/full can be opened, but writing to it fails as if the disk were full. The
    // expected message shows that the link is refused for what it points to, not after a failed
    // write.
    fs::create_symlink("/dev/full", dir.path / "config.qem");
    result = run("2\nline.csv\nn\n\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "Error: the output file \"config.qem\" is a link to a device, pipe or socket, not a regular file.\n");
    // config.ldm has no obstacle of its own. That it is missing shows that a bad path for one
    // output keeps the others from being written.
    EXPECT_FALSE(fs::exists(dir.path / "config.ldm"));
}
