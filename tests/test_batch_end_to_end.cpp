// Drives the built program with command-line arguments: batch runs against the
// dialogue, the output directory, the map, and the usage errors.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/compressed_text.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/summary_text.h"

namespace fs = std::filesystem;

namespace {

// The runs are started in scratch directories, so the example inputs are named from the source
// directory that the build sets, not relative to where the program runs.
const std::string hillsGraph = std::string(TRELK_SOURCE_DIR) + "/examples/hills.csv";
const std::string hillsBoundary = std::string(TRELK_SOURCE_DIR) + "/examples/hills_boundary.csv";
// Compared character for character with the end of the error output, line end included, and with
// the start of the help text. A change to the program's options has to be made here too.
const std::string usage =
    "Usage: trelk --generators N --graph FILE [--boundary FILE] [--output-dir DIR] [--map FILE.svg] "
    "[--json FILE] [--quiet] [--optimise[=SECONDS] [--keep FILE]] [--threads N] [--evaluate FILE] "
    "[--geojson FILE] [--positions FILE] [--crs CRS] [--dem FILE] [--forbidden FILE] [--allowed FILE]\n";
// Looped over both ways: to compare the files of two runs that should agree, and to check that a
// refused run left none of them behind.
const char* const outputFiles[] = {"results.txt", "config.ldm", "config.qem"};

// Its four points set the limits used below: each generator needs two, so 2 is the largest count
// this graph allows and 3 is refused.
const std::string lineGraph = fourPointLineGraph();

// Standard input is empty, so a batch run that asked a question would get no answer. Relative
// names in the arguments, such as "line.csv", are looked up in dir.
ProgramRun batch(const fs::path& dir, const std::vector<std::string>& arguments) {
    return runProgram(TRELK_BINARY, arguments, dir, "");
}

// Counts occurrences that don't overlap, because the search goes on after the whole match: "aa" is
// found once in "aaa". The part must not be empty, or the search would stay at the same place and
// not end.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Asks the shell, whose "command -v" ends with status 0 when it finds the name. The redirections
// keep its answer out of the test's output. The name becomes part of the shell line, so it has to
// be a plain program name.
bool programAvailable(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// Runs the same problem twice, once by answering the dialogue and once by arguments, each in its
// own directory, then compares files and output. A third run adds --quiet.
TEST(BatchRun, WritesTheSameFilesAsTheDialogueAndOnlyTheSummaryOnStandardOutput) {
    struct Case {
        const char* name;
        int generators;
        bool boundary;
    };
    for (const Case c : {Case{"hills with boundary", 4, true}, Case{"hills, every point a candidate", 5, false}}) {
        ScratchDirectory dialogueDir;
        ScratchDirectory batchDir;
        const std::string count = std::to_string(c.generators);
        // The answers in the order the dialogue asks: count, graph, whether there is a boundary,
        // and its file if so. With a boundary the text is "4", the graph, "y", the boundary and an
        // empty line; without one, "n" takes the place of the two boundary lines.
        const std::string answers =
            count + "\n" + hillsGraph + "\n" + (c.boundary ? "y\n" + hillsBoundary + "\n" : "n\n") + "\n";
        const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dialogueDir.path, answers);
        std::vector<std::string> arguments = {"--generators", count, "--graph", hillsGraph};
        if (c.boundary) arguments.insert(arguments.end(), {"--boundary", hillsBoundary});
        const ProgramRun run = batch(batchDir.path, arguments);

        // Both runs must have succeeded before their files are worth comparing. ASSERT leaves the
        // whole test, so a failure in the first case also skips the second.
        ASSERT_EQ(dialogue.exitStatus, 0) << c.name << ": " << dialogue.err;
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        for (const char* file : outputFiles) {
            const std::string written = readTextFile(batchDir.path / file);
            // Two empty files would compare equal, so the batch run's file is first checked to
            // hold something.
            EXPECT_FALSE(written.empty()) << c.name << ": " << file;
            // The two runs take different times, so the processing time is masked on both sides
            // and the rest must match exactly.
            EXPECT_EQ(maskProcessingTime(written), maskProcessingTime(readTextFile(dialogueDir.path / file)))
                << c.name << ": " << file;
        }
        // Standard output is the summary alone, exactly as results.txt holds it,
        // and the same summary the dialogue shows.
        EXPECT_EQ(run.out, readTextFile(batchDir.path / "results.txt")) << c.name;
        // The line end before the summary and the prompt after it pin down its place: it starts on
        // a line of its own and nothing stands between it and the prompt.
        EXPECT_NE(maskProcessingTime(dialogue.out).find("\n" + maskProcessingTime(run.out) + "Press Enter to exit..."),
                  std::string::npos)
            << c.name;
        // Runs again in the directory that already holds the first batch run's files, so this also
        // checks that a run accepts its own earlier output files. The lambda adds --quiet to a
        // copy and leaves the case's arguments as they were.
        const ProgramRun quiet = batch(batchDir.path, [&] {
            std::vector<std::string> withQuiet = arguments;
            withQuiet.push_back("--quiet");
            return withQuiet;
        }());
        EXPECT_EQ(quiet.exitStatus, 0) << c.name;
        EXPECT_EQ(quiet.out, "") << c.name;
        EXPECT_EQ(quiet.err, "") << c.name;
    }
}

// Checks where the files go, then what the map says against the summary of the same run, and last
// whether an SVG renderer accepts the map.
TEST(BatchRun, WritesIntoTheOutputDirectoryAndDrawsTheMap) {
    ScratchDirectory dir;
    fs::create_directory(dir.path / "out");
    fs::create_directory(dir.path / "maps");
    // Mixes the two ways to give a value, "--graph=FILE" and "--boundary FILE", so both forms are
    // read in one command line.
    const ProgramRun run = batch(dir.path, {"--graph=" + hillsGraph, "--generators=4", "--boundary", hillsBoundary,
                                            "--output-dir", "out", "--map", "maps/hills.svg"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* file : outputFiles) {
        EXPECT_TRUE(fs::exists(dir.path / "out" / file)) << file;
        // The files must be in the output directory instead of the working directory, not in both.
        EXPECT_FALSE(fs::exists(dir.path / file)) << file;
    }
    // The map's name is taken from the working directory, not from --output-dir, so no copy may
    // turn up in "out".
    EXPECT_FALSE(fs::exists(dir.path / "out" / "hills.svg"));

    const std::string svg = readTextFile(dir.path / "maps" / "hills.svg");
    const std::string results = readTextFile(dir.path / "out" / "results.txt");
    // One group for each of the four generators. The searched text stops before the tag's end, so
    // further attributes may follow the class.
    EXPECT_EQ(countOf(svg, "<g class=\"sensor\""), 4u);
    for (const char* id : {"001", "002", "003", "004"}) {
        // The closing quote and the "</text>" below make these whole matches, so a longer id that
        // starts with the same digits isn't counted.
        EXPECT_EQ(countOf(svg, "id=\"sensor-" + std::string(id) + "\""), 1u) << id;
        EXPECT_EQ(countOf(svg, ">" + std::string(id) + "</text>"), 1u) << id;
    }
    // The numbering must stop at the generator count.
    EXPECT_EQ(countOf(svg, "id=\"sensor-005\""), 0u);
    // The caption repeats the summary's values; every point of the 10 x 10 grid is a dot.
    EXPECT_NE(svg.find(">Maximum pairwise overlap: " + valueAfter(results, "Maximum Pairwise overlap (decimal):") +
                       "</text>"),
              std::string::npos)
        << results;
    // The value is taken from the summary as text, so the caption has to show the same digits, not
    // just a number close to it.
    EXPECT_NE(svg.find(">Mean pairwise overlap: " +
                       valueAfter(results, "Mean Pairwise overlap (decimal, reject if >= 0.25):") + "</text>"),
              std::string::npos)
        << results;
    EXPECT_NE(svg.find(">Sensors: 4</text>"), std::string::npos);
    EXPECT_NE(svg.find("Grid points: 100;"), std::string::npos);
    EXPECT_NE(svg.find("<title>Sensor placement on hills.csv</title>"), std::string::npos);

    // GTEST_SKIP leaves the test at this point. It stands after the checks that need no outside
    // program, so those have run on machines without the renderer as well.
    if (!programAvailable("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
    const ProgramRun render = runProgram("rsvg-convert", {"maps/hills.svg", "-o", "hills.png"}, dir.path, "");
    EXPECT_EQ(render.exitStatus, 0) << render.err;
    EXPECT_EQ(render.err, "");
    // These are the first six bytes of the PNG signature. The escape ends at 89 because "P" is not
    // a hexadecimal digit.
    EXPECT_TRUE(readTextFile(dir.path / "hills.png").starts_with("\x89PNG\r\n"));
}

// Each case gives a command line and the exact error text it must produce. All of them must end
// with status 2, leave no output file and keep out of the dialogue.
TEST(BatchRun, UsageErrorsAndBadInputStopWithStatusTwoAndWriteNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // Errors in the options and their values are followed by the usage text, while errors about
    // files and directories are not. In the third case "--graph" follows "--generators" and must
    // be seen as the next option, not as its value. A count of 3 needs six points, so with four
    // points it is refused with the usage text as well.
    const Case cases[] = {
        {{"--generators", "2", "--graph", "line.csv", "--frobnicate"},
         "Error: unknown option \"--frobnicate\".\n" + usage},
        {{"--generators", "2", "--graph"}, "Error: the option --graph needs a value.\n" + usage},
        {{"--generators", "--graph", "line.csv"}, "Error: the option --generators needs a value.\n" + usage},
        {{"--generators", "two", "--graph", "line.csv"},
         "Error: the value of --generators is not a whole number: \"two\".\n" + usage},
        {{"--graph", "line.csv"}, "Error: the option --generators is required.\n" + usage},
        {{"--generators", "2"}, "Error: the option --graph is required.\n" + usage},
        {{"line.csv"}, "Error: unexpected argument \"line.csv\".\n" + usage},
        {{"--generators", "2", "--graph", "line.csv", "--map", "map.png"},
         "Error: the value of --map must be a file name ending in .svg (the map is drawn as SVG): \"map.png\".\n" +
             usage},
        {{"--generators", "1", "--graph", "line.csv"},
         "Error: the value of --generators must be at least 2: \"1\".\n" + usage},
        {{"--generators", "2", "--graph", "line.csv", "--output-dir", "line.csv"},
         "Error: the output directory \"line.csv\" is not a directory.\n"},
        {{"--generators", "2", "--graph", "line.csv", "--map", "line.csv/map.svg"},
         "Error: the directory of the map \"line.csv/map.svg\" is not a directory.\n"},
        {{"--generators", "2", "--graph", "line.csv", "--map", "dir.svg"},
         "Error: the map \"dir.svg\" is a directory.\n"},
        {{"--generators", "2", "--graph", "line.csv", "--json", "line.csv/deeper/run.json"},
         "Error: the directory of the JSON report \"line.csv/deeper/run.json\" cannot be created: not a directory.\n"},
        // The run's own checks, as in the dialogue.
        {{"--generators", "3", "--graph", "line.csv"},
         "Error: the graph has 4 source points, too few for 3 generators (each needs two); the largest count "
         "allowed is 2.\n" +
             usage},
        {{"--generators", "2", "--graph", "none.csv"},
         "Error: cannot open the graph file \"none.csv\": no such file.\n"},
        {{"--generators", "2", "--graph", "line.csv", "--boundary", "none.csv"},
         "Error: cannot open the boundary file \"none.csv\": no such file.\n"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so a file left by one can't hide or cause a failure in
        // the next. "line.csv" serves both as the graph and as a file standing where a directory
        // is expected; "dir.svg" is a directory with a valid map name.
        ScratchDirectory dir;
        writeTextFile(dir.path / "line.csv", lineGraph);
        fs::create_directory(dir.path / "dir.svg");
        const ProgramRun run = batch(dir.path, c.arguments);
        // The last argument names the case in failure messages; for the first case that is
        // "--frobnicate".
        const std::string name = c.arguments.empty() ? "" : c.arguments.back();
        EXPECT_EQ(run.exitStatus, 2) << name;
        EXPECT_EQ(run.err, c.err) << name;
        for (const char* file : outputFiles) EXPECT_FALSE(fs::exists(dir.path / file)) << name << ": " << file;
        // Neither the dialogue's prompt nor its banner may appear: wrong arguments must end the
        // run instead of falling back to asking questions.
        EXPECT_EQ(run.out.find("Press Enter"), std::string::npos) << name;
        EXPECT_EQ(run.out.find("Welcome"), std::string::npos) << name;
    }
}

TEST(BatchRun, HelpAndVersion) {
    ScratchDirectory dir;
    const ProgramRun help = batch(dir.path, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(usage)) << help.out;
    for (const char* option : {"--generators", "--graph", "--boundary", "--output-dir", "--map", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Help wins over a wrong value before it: a count that is not a number would otherwise end
    // with status 2.
    EXPECT_EQ(batch(dir.path, {"--generators", "x", "--help"}).exitStatus, 0);

    const ProgramRun version = batch(dir.path, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "trelk 0.3.1\n");
    // The banner of the dialogue shows the same version.
    const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dir.path, "");
    // Cuts the number out of the version line: "trelk 0.3.1" and its line end are 12 characters,
    // so 12 - 7 = 5 characters from position 6 give "0.3.1". The dialogue gets no input here, so
    // just the start of its output is checked and not its exit status.
    EXPECT_TRUE(dialogue.out.starts_with("Welcome to TRELK v" + version.out.substr(6, version.out.size() - 7) + ".\n"))
        << dialogue.out;
    // None of the runs above may leave a file, including the dialogue whose input ended at once.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// Two obstacles, a directory and a link to a device, each standing where an output file should go.
// Both must be reported before anything is written.
TEST(BatchRun, AnOutputPathThatHoldsNoFileStopsTheRunBeforeItReads) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    // A directory under the name of an output file, which no write could replace with a file.
    fs::create_directory(dir.path / "results.txt");
    ProgramRun run = batch(dir.path, {"--generators", "2", "--graph", "line.csv"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "Error: the output file \"results.txt\" is a directory.\n");
    // Nothing stands in the way of config.ldm, so its absence shows that the run checked the paths
    // first and did not stop halfway through writing.
    EXPECT_FALSE(fs::exists(dir.path / "config.ldm"));
    EXPECT_EQ(run.out, "");

    // /dev/full is the Linux device on which writes fail for lack of space. The link has a valid
    // map name, so the refusal must come from what it points to.
    fs::create_symlink("/dev/full", dir.path / "full.svg");
    // The output goes to "out", which keeps the results.txt directory made above from being the
    // error that is reported.
    run = batch(dir.path, {"--generators", "2", "--graph", "line.csv", "--output-dir", "out", "--map", "full.svg"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "Error: the map \"full.svg\" is a link to a device, pipe or socket, not a regular file.\n");
    // The output directory would have to be created for this run, so its absence shows that the
    // map was checked before that.
    EXPECT_FALSE(fs::exists(dir.path / "out"));
}

// Graph and boundary files compressed with gzip or zstd, whatever their names,
// give the files of the plain run, on any number of threads; damaged
// compressed data stop the run with status 2 before any output file is written.
TEST(BatchRun, CompressedInputGivesThePlainRunsFiles) {
    ScratchDirectory inputs;
    const std::string graph = readTextFile(hillsGraph);
    const std::string boundary = readTextFile(hillsBoundary);
    // The names are chosen to mislead: "g.csv" holds zstd data and "b.data" gzip data, so the
    // format has to be recognised from the content.
    writeTextFile(inputs.path / "g.gz", gzipped(graph));
    writeTextFile(inputs.path / "b.data", gzipped(boundary, true));
    writeTextFile(inputs.path / "g.csv", zstdCompressed(graph));
    writeTextFile(inputs.path / "b.zst", zstdCompressed(boundary));
    std::string damaged = gzipped(graph);
    // A gzip member ends in an eight-byte trailer. Cutting 20 bytes removes it and the last 12
    // bytes of the compressed data, so the data themselves stop early.
    damaged.resize(damaged.size() - 20);
    writeTextFile(inputs.path / "cut.gz", damaged);

    ScratchDirectory plainDir;
    // The reference for the comparisons below: uncompressed input on one thread.
    const ProgramRun plain = batch(
        plainDir.path, {"--generators", "4", "--graph", hillsGraph, "--boundary", hillsBoundary, "--threads", "1"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    // The four cases cover every pairing of the two formats for graph and boundary, with 1, 2 and
    // 4 threads among them.
    const struct {
        const char* graph;
        const char* boundary;
        const char* threads;
    } cases[] = {{"g.gz", "b.data", "1"}, {"g.gz", "b.zst", "2"}, {"g.csv", "b.zst", "4"}, {"g.csv", "b.data", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.graph) + " " + c.boundary + " threads " + c.threads);
        ScratchDirectory dir;
        const ProgramRun run =
            batch(dir.path, {"--generators", "4", "--graph", (inputs.path / c.graph).string(), "--boundary",
                             (inputs.path / c.boundary).string(), "--threads", c.threads});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Standard output holds the summary, so it carries a processing time of its own and is
        // masked like the files.
        EXPECT_EQ(maskProcessingTime(run.out), maskProcessingTime(plain.out));
        for (const char* file : outputFiles) {
            EXPECT_EQ(maskProcessingTime(readTextFile(dir.path / file)),
                      maskProcessingTime(readTextFile(plainDir.path / file)))
                << file;
        }
    }

    ScratchDirectory dir;
    const std::string cut = (inputs.path / "cut.gz").string();
    const ProgramRun run = batch(dir.path, {"--generators", "4", "--graph", cut});
    EXPECT_EQ(run.exitStatus, 2);
    // The message starts with the path as it was given on the command line, so the expected text
    // is built from the same string.
    EXPECT_EQ(run.err, "Error: " + cut + ": the gzip data end in the middle of a member (the file is truncated).\n");
    for (const char* file : outputFiles) EXPECT_FALSE(fs::exists(dir.path / file)) << file;
}

namespace {

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // A line end closes a line and does not open another: "a\n\nb\n" gives "a", "" and "b", and an
    // empty text gives no lines. A last line without a line end is kept.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Splits at each comma and keeps empty fields, so "a,,b," gives "a", "", "b" and "". Columns that
// a run leaves empty therefore don't shift the ones after them. Quotes have no meaning here; the
// locations column works because it uses spaces and semicolons.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t comma = line.find(',', at);
        fields.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return fields;
        at = comma + 1;
    }
}

// A number of the table as the summary shows it (six significant digits).
std::string asSummaryShows(const std::string& number) {
    std::ostringstream text;
    // A stream's default precision is six significant digits, so "0.123456789" becomes "0.123457".
    // std::stod throws on an empty field, so this is for columns that hold a number.
    text << std::stod(number);
    return text.str();
}

// The locations of a summary as the table writes them: "x y;x y;...".
std::string tableLocations(const std::string& summary) {
    std::string joined;
    for (const std::string& line : linesOf(summary)) {
        // Location lines are recognised by their opening bracket; the rest of the summary is
        // passed over.
        if (!line.starts_with("(")) continue;
        const std::size_t comma = line.find(", ");
        // For "(3, 0)" the comma is at 2: one character from position 1 gives "3", and 6 - 2 - 3 =
        // 1 character from position 4 gives "0", so "3 0" is added. The length leaves out the
        // closing bracket.
        joined += (joined.empty() ? "" : ";") + line.substr(1, comma - 1) + " " +
                  line.substr(comma + 2, line.size() - comma - 3);
    }
    return joined;
}

// The digest of a JSON report without what differs between a sweep's count and
// a single run: the processing time and where the files went.
std::string comparableDigest(const std::string& digest) {
    std::string kept;
    for (const std::string& line : linesOf(digest)) {
        // The space in each prefix ends the key, so a longer key that starts with the same word is
        // kept.
        if (line.starts_with("processing_time_ms ") || line.starts_with("files ")) continue;
        kept += line + "\n";
    }
    return kept;
}

// Eleven columns. The sweep test reads them by position, from fields[0] for the count to
// fields[10] for the locations, so a column added or moved here changes those indexes too.
const std::string tableHeader =
    "generators,neighbourhood_size,maximum_overlap,mean_overlap,covered_points,covered_fraction,lower_bound,"
    "proven_optimal,mean_lower_bound,seconds,locations";
// Run with python3 on a report file, or on standard input when given "-". For a sweep its output
// starts with "list" and the number of reports, and a line "---" stands before each report's own
// lines.
const std::string jsonDigestScript = std::string(TRELK_SOURCE_DIR) + "/tests/support/json_digest.py";

}  // namespace

// A sweep reads the graph once and gives each count the files, the report and
// the figures that a single run with that count gives.
TEST(BatchSweep, EachCountWritesWhatASingleRunWritesAndTheTableListsIt) {
    struct Case {
        const char* name;
        // First and last count, with an optional step: "3:7:2" gives 3, 5 and 7, and "4:5" gives 4
        // and 5.
        std::string range;
        std::vector<int> counts;
        std::vector<std::string> options;  // besides --generators, --graph, --output-dir and --json
        // Must agree with the options: true where they hold --map, since it decides whether a map
        // file is expected.
        bool map;
    };
    const Case cases[] = {
        {"every other count, with a boundary and a map",
         "3:7:2",
         {3, 5, 7},
         {"--boundary", hillsBoundary, "--map", "maps/hills.svg"},
         true},
        {"two counts, optimised", "4:5", {4, 5}, {"--optimise", "--threads", "1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        // Neither "out" nor "out/sweep" exists yet, so the sweep has to create the whole path.
        std::vector<std::string> arguments = {"--generators", c.range,     "--graph", hillsGraph,
                                              "--output-dir", "out/sweep", "--json",  "sweep.json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun sweep = batch(dir.path, arguments);
        ASSERT_EQ(sweep.exitStatus, 0) << sweep.err;
        EXPECT_EQ(sweep.err, "");
        const std::vector<std::string> table = linesOf(sweep.out);
        // The header and one line per count, so three counts give four lines. It has to be an
        // ASSERT because the loop below reads table[i + 1].
        ASSERT_EQ(table.size(), c.counts.size() + 1) << sweep.out;
        EXPECT_EQ(table[0], tableHeader);
        // Just the file name of --map is used in a sweep: "maps/hills.svg" becomes "hills.svg" in
        // the directory of each count.
        EXPECT_FALSE(fs::exists(dir.path / "maps")) << "each count's map goes into its own directory";
        const ProgramRun listDigest = runProgram("python3", {jsonDigestScript, "sweep.json"}, dir.path, "");
        ASSERT_EQ(listDigest.exitStatus, 0) << listDigest.err;
        // Cuts the digest into one text per report. Each "---" starts a new part, and lines before
        // the first one, the "list" line among them, belong to no report and are dropped.
        const std::vector<std::string> reports = [&] {
            std::vector<std::string> parts;
            for (const std::string& line : linesOf(listDigest.out)) {
                if (line == "---") {
                    parts.emplace_back();
                } else if (!parts.empty()) {
                    parts.back() += line + "\n";
                }
            }
            return parts;
        }();
        // Guards reports[i] below, which relies on the reports being in the order of the counts.
        ASSERT_EQ(reports.size(), c.counts.size()) << listDigest.out;
        EXPECT_TRUE(listDigest.out.starts_with("list " + std::to_string(c.counts.size()) + "\n"));

        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            const std::string count = std::to_string(c.counts[i]);
            SCOPED_TRACE("count " + count);
            // The same count as a single run.
            const fs::path single = dir.path / ("single" + count);
            fs::create_directory(single);
            std::vector<std::string> singleArguments = {"--generators", count,    "--graph",
                                                        hillsGraph,     "--json", "run.json"};
            // Passes the case's options on, except for the map: there is no "maps" directory here,
            // so the map is named "hills.svg" directly. The extra ++k steps over the value of
            // --map, which would otherwise be passed on as an argument of its own.
            for (std::size_t k = 0; k < c.options.size(); ++k) {
                if (c.options[k] == "--map") {
                    singleArguments.insert(singleArguments.end(), {"--map", "hills.svg"});
                    ++k;
                } else {
                    singleArguments.push_back(c.options[k]);
                }
            }
            const ProgramRun run = batch(single, singleArguments);
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            const fs::path countDirectory = dir.path / "out" / "sweep" / ("n" + count);
            const std::string results = readTextFile(countDirectory / "results.txt");
            // Keeps the comparison below from passing on two empty texts.
            ASSERT_FALSE(results.empty());
            EXPECT_EQ(maskProcessingTime(results), maskProcessingTime(readTextFile(single / "results.txt")));
            for (const char* file : {"config.ldm", "config.qem"}) {
                // Compared without masking, unlike results.txt: these two files must be the same
                // byte for byte.
                EXPECT_EQ(readTextFile(countDirectory / file), readTextFile(single / file)) << file;
            }
            EXPECT_EQ(fs::exists(countDirectory / "hills.svg"), c.map);
            if (c.map) {
                EXPECT_EQ(readTextFile(countDirectory / "hills.svg"), readTextFile(single / "hills.svg"));
            }

            // Its report in the list is the single run's, files and time apart.
            const ProgramRun singleDigest = runProgram("python3", {jsonDigestScript, "run.json"}, single, "");
            ASSERT_EQ(singleDigest.exitStatus, 0) << singleDigest.err;
            EXPECT_EQ(comparableDigest(reports[i]), comparableDigest(singleDigest.out));
            // The report names its files by absolute path, so the expected path is made absolute
            // and freed of "." and ".." parts before the comparison.
            const std::string inFull = fs::absolute(countDirectory).lexically_normal().string();
            EXPECT_NE(reports[i].find("\nfiles results=" + inFull + "/results.txt ldm=" + inFull + "/config.ldm"),
                      std::string::npos)
                << reports[i];

            // Its line in the table.
            const std::vector<std::string> fields = fieldsOf(table[i + 1]);
            ASSERT_EQ(fields.size(), 11u) << table[i + 1];
            EXPECT_EQ(fields[0], count);
            // The line ends on both sides make the value match as a whole, so "1" is not found in
            // "12".
            EXPECT_NE(singleDigest.out.find("\nneighbourhood_size " + fields[1] + "\n"), std::string::npos);
            // The summary rounds to six digits, so the table's number is brought to the same form
            // before the texts are compared.
            EXPECT_EQ(asSummaryShows(fields[2]), valueAfter(results, "Maximum Pairwise overlap (decimal):"));
            EXPECT_EQ(asSummaryShows(fields[3]),
                      valueAfter(results, "Mean Pairwise overlap (decimal, reject if >= 0.25):"));
            // The points covered, and their share of the graph's points.
            EXPECT_GT(std::stoull(fields[4]), 0u);
            EXPECT_GT(std::stod(fields[5]), 0.0);
            EXPECT_LE(std::stod(fields[5]), 1.0);
            // Taken from what the single run printed, not from the case's options, so the columns
            // are checked against what that run reports.
            const bool optimised = run.out.find("Proven lower bound") != std::string::npos;
            if (optimised) {
                EXPECT_EQ(asSummaryShows(fields[6]),
                          valueAfter(run.out, "Proven lower bound on the maximum pairwise overlap (decimal):"));
                EXPECT_EQ(fields[7],
                          valueAfter(run.out, "Maximum pairwise overlap proven optimal:") == "yes" ? "true" : "false");
                // The mean's bound: the mean itself where it is proven smallest, never above it.
                if (valueAfter(run.out, "Mean pairwise overlap proven smallest at that maximum:") == "yes") {
                    // Compared as text: where the mean is proven smallest, the bound must be
                    // written with the same digits as the mean.
                    EXPECT_EQ(fields[8], fields[3]);
                } else {
                    // Strictly below, since the summary did not call the mean proven.
                    EXPECT_LT(std::stod(fields[8]), std::stod(fields[3]));
                }
            } else {
                // Without optimising there are no bounds, and the three columns stay empty instead
                // of holding a zero.
                EXPECT_EQ(fields[6], "");
                EXPECT_EQ(fields[7], "");
                EXPECT_EQ(fields[8], "");
            }
            // The time differs from run to run, so it is just checked to be a number that is not
            // negative.
            EXPECT_GE(std::stod(fields[9]), 0.0);
            // Compares the order of the sensors as well as their places.
            EXPECT_EQ(fields[10], tableLocations(results));
        }
    }
}

// A sweep's outputs are checked against its inputs before anything is read,
// as a single run's are.
TEST(BatchSweep, OutputsThatAreInputsAreRefusedBeforeReading) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    // With no --output-dir, the sweep would write count 2's summary to "n2/results.txt". Putting a
    // graph there makes the second case's input one of its own outputs.
    fs::create_directories(dir.path / "n2");
    writeTextFile(dir.path / "n2" / "results.txt", lineGraph);
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--generators", "2:3", "--graph", "line.csv", "--json", "line.csv"},
         "Error: the JSON report \"line.csv\" and the graph file \"line.csv\" are the same file; the run would "
         "overwrite it.\n"},
        {{"--generators", "2:3", "--graph", "n2/results.txt"},
         "Error: the output file \"n2/results.txt\" and the graph file \"n2/results.txt\" are the same file; the run "
         "would overwrite it.\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = batch(dir.path, c.arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, c.err);
        // The refusal is worth little if the input is already damaged, so both graphs are read
        // back in each case.
        EXPECT_EQ(readTextFile(dir.path / "line.csv"), lineGraph);
        EXPECT_EQ(readTextFile(dir.path / "n2" / "results.txt"), lineGraph);
        // "n2" was made by the test, so "n3" is the directory that shows whether the sweep began
        // to create any.
        EXPECT_FALSE(fs::exists(dir.path / "n3"));
    }
}

// The graph's coordinate system file is read with the graph, under either
// of its names: no output may replace it.
TEST(BatchRun, AnOutputThatIsTheGraphsCoordinateSystemFileIsRefusedBeforeReading) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    // The two names a side file can have: the graph's extension replaced, or ".prj" added to the
    // full name.
    for (const std::string prj : {"line.prj", "line.csv.prj"}) {
        writeTextFile(dir.path / prj, "EPSG:32633");
        for (const char* option : {"--geojson", "--json"}) {
            const ProgramRun run = batch(dir.path, {"--generators", "2", "--graph", "line.csv", option, prj});
            EXPECT_EQ(run.exitStatus, 2) << option;
            // The message names the output by its kind, so the expected text depends on the option
            // under test.
            EXPECT_EQ(run.err, std::string("Error: the ") +
                                   (option == std::string("--json") ? "JSON report" : "GeoJSON file") + " \"" + prj +
                                   "\" and the graph file's side file \"" + prj +
                                   "\" are the same file; the run would overwrite it.\n");
            EXPECT_EQ(readTextFile(dir.path / prj), "EPSG:32633");
            EXPECT_FALSE(fs::exists(dir.path / "results.txt"));
        }
        // Leaves one side file at a time: the second round must find "line.csv.prj" with no
        // "line.prj" beside it.
        fs::remove(dir.path / prj);
    }
}

TEST(BatchSweep, QuietJsonOnStandardOutputAndCountsTheGraphCannotTake) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    // A step past the last count leaves the first alone.
    ProgramRun run = batch(dir.path, {"--generators", "2:3:5", "--graph", "line.csv"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The first line with its line end. If there were none, find gives npos, npos + 1 is 0 and the
    // empty text fails the comparison.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), tableHeader + "\n");
    // The locations are the last column, so the output must end with them: one sensor at each of
    // the two points, in this order.
    EXPECT_TRUE(run.out.ends_with(",3 0;0 0\n")) << run.out;
    EXPECT_EQ(readTextFile(dir.path / "n2" / "config.ldm"), "001, 002\n0,30\n30,0\n");

    // A range of one count is still a sweep. The first run's "n2" is there already and must be
    // accepted.
    run = batch(dir.path, {"--generators", "2:2", "--graph", "line.csv", "--quiet"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");

    // With "-" the report goes to standard output. The digest script then reads all of that output
    // as its input, so table lines mixed into it would spoil the JSON.
    run = batch(dir.path, {"--generators", "2:2", "--graph", "line.csv", "--json", "-"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const ProgramRun digest = runProgram("python3", {jsonDigestScript, "-"}, dir.path, run.out);
    ASSERT_EQ(digest.exitStatus, 0) << digest.err << run.out;
    EXPECT_TRUE(digest.out.starts_with("list 1\n---\nkeys ")) << digest.out;
    EXPECT_NE(digest.out.find("\nlocations 001:(3, 0) 002:(0, 0)\n"), std::string::npos) << digest.out;

    // The largest count is checked once the graph is read, before any count runs.
    ScratchDirectory empty;
    writeTextFile(empty.path / "line.csv", lineGraph);
    run = batch(empty.path, {"--generators", "2:3", "--graph", "line.csv", "--json", "sweep.json"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "Error: the graph has 4 source points, too few for 3 generators (each needs two), the largest "
              "count of the sweep; the largest count allowed is 2.\n" +
                  usage);
    EXPECT_EQ(run.out, "");
    // Count 2 alone would fit the graph, yet it must not run: the whole sweep is refused for its
    // largest count.
    EXPECT_FALSE(fs::exists(empty.path / "n2"));
    // The refused sweep still writes its report, a list with one entry that carries the exit
    // status.
    const ProgramRun failed = runProgram("python3", {jsonDigestScript, "sweep.json"}, empty.path, "");
    ASSERT_EQ(failed.exitStatus, 0) << failed.err;
    EXPECT_TRUE(failed.out.starts_with("list 1\n")) << failed.out;
    EXPECT_NE(failed.out.find("\nexit_status 2\n"), std::string::npos) << failed.out;
}

// A range far past what the graph holds is refused as soon as the graph is
// read, before anything grows with the number of counts.
TEST(BatchSweep, ARangeFarPastTheGraphIsRefusedOnceTheGraphIsRead) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    // 2147483647 is the largest 32-bit signed integer, so code that stepped one past the last
    // count in that type would overflow. 100000 is a long range without that edge.
    for (const std::string last : {"100000", "2147483647"}) {
        SCOPED_TRACE(last);
        const ProgramRun run =
            batch(dir.path, {"--generators", "2:" + last, "--graph", "line.csv", "--output-dir", "out"});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "Error: the graph has 4 source points, too few for " + last +
                               " generators (each needs two), the largest count of the sweep; the largest count "
                               "allowed is 2.\n" +
                               usage);
        // The range begins with a count the graph could take, so a missing "n2" shows that no
        // count was started.
        EXPECT_FALSE(fs::exists(dir.path / "out" / "n2"));
    }
}

// A count's directory that is a link, a file, a pipe or a socket is refused
// before the graph is read (a missing graph would be the error otherwise),
// and nothing is written through a link.
TEST(BatchSweep, CountDirectoriesThatAreNoDirectoriesAreRefusedBeforeReading) {
    const struct {
        const char* name;
        // Puts the obstacle at the path it is given. It returns nothing because ASSERT needs a
        // void function, and a failed ASSERT inside it leaves just the lambda, not the test.
        std::function<void(const fs::path&)> make;
        // The end of the error message after "is", without the full stop.
        std::string kind;
    } cases[] = {
        {"a link to a folder", [](const fs::path& n3) { fs::create_directory_symlink("../folder", n3); },
         "a symbolic link; a sweep writes each count's files into a directory of its own, never through a link"},
        {"a dangling link", [](const fs::path& n3) { fs::create_symlink("../nowhere", n3); },
         "a symbolic link; a sweep writes each count's files into a directory of its own, never through a link"},
        {"a file", [](const fs::path& n3) { writeTextFile(n3, "x"); },
         "a file; a sweep writes each count's files into a directory of its own"},
        {"a FIFO", [](const fs::path& n3) { ASSERT_EQ(mkfifo(n3.c_str(), 0600), 0); },
         "a pipe or socket; a sweep writes each count's files into a directory of its own"},
        {"a socket",
         [](const fs::path& n3) {
             const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // sun_path is a short fixed array, 108 bytes on Linux, and the path of "n3" has to
             // fit in it. snprintf stays within the array and ends the text with a zero.
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", n3.c_str());
             ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             // Closing the descriptor leaves the socket's name in the file system, and that name
             // is what the sweep must find.
             close(listener);
         },
         "a pipe or socket; a sweep writes each count's files into a directory of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        fs::create_directories(dir.path / "out");
        fs::create_directories(dir.path / "folder");
        // The target of the first case's link. The link says "../folder" because it lies in "out"
        // and is resolved from there.
        writeTextFile(dir.path / "folder" / "results.txt", "kept");
        c.make(dir.path / "out" / "n3");
        // The graph that is missing comes first: the same message for it shows that the directory
        // is checked before the graph is opened. With "line.csv" the count 3 would be too large,
        // so there too another error would appear if the order changed.
        for (const std::string graph : {"missing.csv", "line.csv"}) {
            writeTextFile(dir.path / "line.csv", lineGraph);
            const ProgramRun run = batch(dir.path, {"--generators", "2:3", "--graph", graph, "--output-dir", "out"});
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.err, "Error: the directory of count 3, \"out/n3\", is " + c.kind + ".\n");
            // Count 2 comes before 3 and nothing stands in its way, so its absence shows that the
            // directories are all checked before the first is made.
            EXPECT_FALSE(fs::exists(dir.path / "out" / "n2"));
            EXPECT_EQ(readTextFile(dir.path / "folder" / "results.txt"), "kept");
            // One entry, the "results.txt" put there by the test: no other file may have come
            // through the link.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "folder"), fs::directory_iterator()), 1);
        }
    }
    // Counts outside the sweep and names the sweep does not write are no concern of it.
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    fs::create_directories(dir.path / "folder");
    fs::create_directory_symlink("folder", dir.path / "n3");
    fs::create_directory_symlink("folder", dir.path / "n02");
    // The sweep holds 2 and 4, so the link "n3" lies between its counts, and "n02" is not how it
    // writes count 2. The hills graph is used because 4 generators need eight points and
    // "line.csv" has four.
    const ProgramRun run = batch(dir.path, {"--generators", "2:4:2", "--graph", hillsGraph, "--quiet"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Both links lead to this folder, so it would hold files if the sweep had written through
    // either.
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
    // A report that a count would write over, in a directory not made yet.
    const ProgramRun clash = batch(
        dir.path, {"--generators", "2:9", "--graph", "line.csv", "--output-dir", "o", "--json", "o/n7/config.qem"});
    // Count 7 lies within 2 to 9 and would write "o/n7/config.qem". Since "o" does not exist, the
    // clash has to be found from the paths alone. The graph is also too small for 9 generators, so
    // this message shows that the outputs are compared first.
    EXPECT_EQ(clash.exitStatus, 2);
    EXPECT_EQ(clash.err,
              "Error: the JSON report \"o/n7/config.qem\" and the output file \"o/n7/config.qem\" are the "
              "same file; one would overwrite the other.\n");
}
