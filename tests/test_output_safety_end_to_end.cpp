// Whole runs of the built program against hazards at its outputs: an output
// that is an input or another output, links at output paths, paths that hold
// no file, another run writing into the same directory, a lost summary,
// threads that cannot be started, and report and map directories to create.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/special_files.h"

namespace fs = std::filesystem;

namespace {

const std::string lineGraph = fourPointLineGraph();
// Script that python3 runs over a JSON report. It prints lines such as "exit_status 1", which the
// tests search for instead of parsing JSON themselves.
const std::string jsonDigest = std::string(TRELK_SOURCE_DIR) + "/tests/support/json_digest.py";

// The fixed arguments come first and the extra ones follow. withGraph({}) yields just the four
// fixed ones, a run with its outputs in the working directory.
std::vector<std::string> withGraph(const std::vector<std::string>& more, const std::string& graph = "g.csv") {
    std::vector<std::string> arguments = {"--generators", "2", "--graph", graph};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Every entry under directory, recursively: file contents, link targets,
// marks for directories and other kinds, so that any change shows.
std::map<std::string, std::string> tree(const fs::path& directory) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(directory); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), directory).string();
        // Links are tested first because the two kind checks below follow a link: a link to a file
        // would otherwise be recorded as that file's contents.
        if (it->is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[name] = "directory";
        } else if (it->is_regular_file()) {
            entries[name] = readTextFile(it->path());
        } else {
            // Pipes and sockets are marked without being opened, since reading a pipe that has no
            // writer would block the test.
            entries[name] = "special";
        }
    }
    return entries;
}

// A run that is stopped before it reads: its status, its one line, and the directory as it was.
struct RefusedRun {
    // Shown by the trace when a check fails, to tell which row of the table it was.
    const char* name;
    // Runs after g.csv is written, so it may link to the graph. Null means the case needs nothing
    // more.
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> arguments;  // empty: the dialogue, with input
    std::string input;
    // Holds the message without the leading "Error: " and the closing full stop, which
    // expectRefused adds.
    std::string error;
};

// Runs each case in a scratch directory of its own, so no case sees files from another. The checks
// do not stop the loop, so one failing case still lets the later ones run.
void expectRefused(const std::vector<RefusedRun>& cases) {
    for (const RefusedRun& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        writeTextFile(dir.path / "g.csv", lineGraph);
        if (c.prepare) c.prepare(dir.path);
        // Taken after the preparation and before the run, so that the comparison at the end covers
        // only what the program did.
        const auto before = tree(dir.path);
        // The first argument is the limit in seconds for the timeout command. When it expires,
        // timeout exits with 124, which fails the check for status 2.
        std::vector<std::string> arguments = {"60", TRELK_BINARY};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // A run that blocks on a pipe would hang; the time limit makes that a failure.
        const ProgramRun run = runProgram("timeout", arguments, dir.path, c.input);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "Error: " + c.error + ".\n");
        // In the dialogue the output may hold questions, so the test there asks only that reading
        // has not begun. A run with arguments must print nothing at all, which the next check
        // adds.
        EXPECT_EQ(run.out.find("Reading files"), std::string::npos);
        if (!c.arguments.empty()) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(tree(dir.path), before) << "nothing may be written";
    }
}

// Builds the expected sentence. The flag says whether the second file is an input: a report over
// the graph ends in "the run would overwrite it", while a report over the map ends in "one would
// overwrite the other".
std::string sameFile(const std::string& first, const std::string& second, bool input) {
    return first + " and " + second + " are the same file; " +
           (input ? "the run would overwrite it" : "one would overwrite the other");
}

}  // namespace

TEST(OutputSafety, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeReading) {
    // Returns a preparation step that writes one file. Name and text are captured by value because
    // the step runs later, from inside expectRefused, when the arguments given here are gone. For
    // a plain name the parent is the scratch directory itself, and creating it again does nothing.
    const auto file = [](const std::string& name, const std::string& text) {
        return [name, text](const fs::path& dir) {
            fs::create_directories((dir / name).parent_path());
            writeTextFile(dir / name, text);
        };
    };
    // The rows first pair an output with an input, then two outputs with each other, then repeat
    // the input clash in the dialogue, where the answers come one to a line. Some clashing
    // outputs, such as new/results.txt, do not exist before the run, so comparing existing files
    // alone would miss them. The messages quote each path as it was spelled in the arguments,
    // "./sub/../g.csv" included.
    expectRefused({
        {"report over the graph", nullptr, withGraph({"--json", "g.csv"}), "",
         sameFile("the JSON report \"g.csv\"", "the graph file \"g.csv\"", true)},
        {"report over the graph, spelled another way", file("sub/x", ""), withGraph({"--json", "./sub/../g.csv"}), "",
         sameFile("the JSON report \"./sub/../g.csv\"", "the graph file \"g.csv\"", true)},
        {"map over the boundary", file("area.svg", "x,y\n0,0\n1,0\n"),
         withGraph({"--boundary", "area.svg", "--map", "area.svg"}), "",
         sameFile("the map \"area.svg\"", "the boundary file \"area.svg\"", true)},
        {"report over the keep file", file("k.csv", "x,y\n0,0\n"),
         withGraph({"--optimise", "--keep", "k.csv", "--json", "k.csv"}), "",
         sameFile("the JSON report \"k.csv\"", "the keep file \"k.csv\"", true)},
        {"graph in the output directory", file("od/results.txt", lineGraph),
         withGraph({"--output-dir", "od"}, "od/results.txt"), "",
         sameFile("the output file \"od/results.txt\"", "the graph file \"od/results.txt\"", true)},
        {"graph hard-linked into the output directory",
         [](const fs::path& dir) {
             fs::create_directory(dir / "od");
             // Both names lead to one file although neither is a link and the paths share nothing,
             // so comparing resolved paths could not find this clash. The directory has to exist
             // before the hard link can be made in it.
             fs::create_hard_link(dir / "g.csv", dir / "od/config.qem");
         },
         withGraph({"--output-dir", "od"}), "",
         sameFile("the output file \"od/config.qem\"", "the graph file \"g.csv\"", true)},
        {"graph read through a link to an output",
         [](const fs::path& dir) {
             fs::create_directory(dir / "od");
             writeTextFile(dir / "od/config.ldm", lineGraph);
             // The input is the link here and the output is the real file, so replacing the output
             // would replace what the graph was read from.
             fs::create_symlink("od/config.ldm", dir / "link.csv");
         },
         withGraph({"--output-dir", "od"}, "link.csv"), "",
         sameFile("the output file \"od/config.ldm\"", "the graph file \"link.csv\"", true)},
        {"output directory reached through a link",
         [](const fs::path& dir) {
             fs::create_directory(dir / "real");
             writeTextFile(dir / "real/results.txt", lineGraph);
             // The two spellings meet only once the directory part of the output path is resolved
             // through the link.
             fs::create_directory_symlink("real", dir / "alias");
         },
         withGraph({"--output-dir", "alias"}, "real/results.txt"), "",
         sameFile("the output file \"alias/results.txt\"", "the graph file \"real/results.txt\"", true)},
        {"report over a file of a new output directory", nullptr,
         withGraph({"--output-dir", "new", "--json", "new/results.txt"}), "",
         sameFile("the JSON report \"new/results.txt\"", "the output file \"new/results.txt\"", false)},
        {"report over an earlier results.txt", file("od/results.txt", "earlier\n"),
         withGraph({"--output-dir", "od", "--json", "od/results.txt"}), "",
         sameFile("the JSON report \"od/results.txt\"", "the output file \"od/results.txt\"", false)},
        {"report over the map", nullptr, withGraph({"--map", "x.svg", "--json", "x.svg"}), "",
         sameFile("the JSON report \"x.svg\"", "the map \"x.svg\"", false)},
        {"report over the map in a new directory, spelled another way", nullptr,
         withGraph({"--map", "new/m.svg", "--json", "new/./m.svg"}), "",
         sameFile("the JSON report \"new/./m.svg\"", "the map \"new/m.svg\"", false)},
        {"dialogue: a graph named results.txt",
         file("results.txt", lineGraph),
         {},
         "2\nresults.txt\nn\n\n",
         sameFile("the output file \"results.txt\"", "the graph file \"results.txt\"", true)},
        {"dialogue: a boundary named config.ldm",
         file("config.ldm", "x,y\n0,0\n"),
         {},
         "2\ng.csv\ny\nconfig.ldm\n\n",
         sameFile("the output file \"config.ldm\"", "the boundary file \"config.ldm\"", true)},
    });
}

TEST(OutputSafety, AnOutputPathThatHoldsNoFileIsRefusedBeforeReading) {
    // Shared by the rows where the path itself is special. The rows with a link spell the sentence
    // out, because it then reads "is a link to a device".
    const std::string special = "is a device, pipe or socket, not a regular file";
    const auto fifo = [](const std::string& name) {
        return [name](const fs::path& dir) {
            fs::create_directories((dir / name).parent_path());
            // ASSERT_EQ returns from the function it stands in, so the lambda must return void. A
            // failure here leaves only the preparation; expectRefused still runs the program.
            ASSERT_EQ(mkfifo((dir / name).c_str(), 0666), 0);
        };
    };
    // Opening a pipe for writing blocks until a reader comes, so a program that opened one would
    // run into the time limit. /dev/null would accept a write without complaint, so that row
    // passes only if the kind of file is checked.
    expectRefused({
        {"map is a pipe", fifo("m.svg"), withGraph({"--map", "m.svg"}), "", "the map \"m.svg\" " + special},
        {"report is a pipe", fifo("r.json"), withGraph({"--json", "r.json"}), "",
         "the JSON report \"r.json\" " + special},
        {"results.txt is a pipe", fifo("od/results.txt"), withGraph({"--output-dir", "od"}), "",
         "the output file \"od/results.txt\" " + special},
        {"config.qem is a socket", [](const fs::path& dir) { ASSERT_TRUE(bindSocket(dir / "config.qem")); },
         withGraph({}), "", "the output file \"config.qem\" " + special},
        {"report is a device", nullptr, withGraph({"--json", "/dev/null"}), "",
         "the JSON report \"/dev/null\" " + special},
        {"map is a link to a device", [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "full.svg"); },
         withGraph({"--map", "full.svg"}), "",
         "the map \"full.svg\" is a link to a device, pipe or socket, not a regular file"},
        {"report is a link to a pipe",
         [](const fs::path& dir) {
             ASSERT_EQ(mkfifo((dir / "p").c_str(), 0666), 0);
             // The target is relative to the directory that holds the link, so "p" names the pipe
             // made just above.
             fs::create_symlink("p", dir / "r.json");
         },
         withGraph({"--json", "r.json"}), "",
         "the JSON report \"r.json\" is a link to a device, pipe or socket, not a regular file"},
    });
}

TEST(OutputSafety, LinksAtOutputPathsAreReplacedAndNeverWrittenThrough) {
    // A run of the same command in a directory without links supplies the expected contents for
    // the comparisons below.
    ScratchDirectory reference;
    writeTextFile(reference.path / "g.csv", lineGraph);
    const std::vector<std::string> arguments =
        withGraph({"--output-dir", "od", "--map", "od/map.svg", "--json", "od/run.json"});
    ASSERT_EQ(runProgram(TRELK_BINARY, arguments, reference.path, "").exitStatus, 0);

    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", lineGraph);
    // Made by the test and not left to the run, because the links have to be in place beforehand.
    fs::create_directory(dir.path / "od");
    fs::create_directory(dir.path / "outside");
    writeTextFile(dir.path / "outside/victim.txt", "precious\n");
    writeTextFile(dir.path / "outside/victim.svg", "<svg/>\n");
    // A link to a file outside, a link to the graph itself, dangling links.
    fs::create_symlink("../outside/victim.txt", dir.path / "od/results.txt");
    // This is not refused as a clash with the input: the output is the link itself, and replacing
    // it leaves g.csv untouched. The reverse case, a graph read through a link to an output, is
    // refused in the test above.
    fs::create_symlink("../g.csv", dir.path / "od/config.ldm");
    // The directory outside exists, so writing through this link would succeed and create
    // created.qem. The link for run.json points into a directory that is missing as well.
    fs::create_symlink("../outside/created.qem", dir.path / "od/config.qem");
    fs::create_symlink("../outside/victim.svg", dir.path / "od/map.svg");
    fs::create_symlink("../nowhere/run.json", dir.path / "od/run.json");

    const ProgramRun run = runProgram(TRELK_BINARY, arguments, dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* name : {"results.txt", "config.ldm", "config.qem", "map.svg", "run.json"}) {
        const fs::path path = dir.path / "od" / name;
        EXPECT_FALSE(fs::is_symlink(path)) << name << ": the link itself is replaced";
        EXPECT_TRUE(fs::is_regular_file(path)) << name;
    }
    // The processing time differs from run to run, so it is masked on both sides before comparing.
    // The files below are compared as they are.
    EXPECT_EQ(maskProcessingTime(readTextFile(dir.path / "od/results.txt")),
              maskProcessingTime(readTextFile(reference.path / "od/results.txt")));
    EXPECT_EQ(readTextFile(dir.path / "od/config.ldm"), readTextFile(reference.path / "od/config.ldm"));
    EXPECT_EQ(readTextFile(dir.path / "od/config.qem"), readTextFile(reference.path / "od/config.qem"));
    EXPECT_EQ(readTextFile(dir.path / "od/map.svg"), readTextFile(reference.path / "od/map.svg"));
    // Nothing outside the output directory changed, and no link target was created.
    EXPECT_EQ(readTextFile(dir.path / "g.csv"), lineGraph);
    EXPECT_EQ(readTextFile(dir.path / "outside/victim.txt"), "precious\n");
    EXPECT_EQ(readTextFile(dir.path / "outside/victim.svg"), "<svg/>\n");
    EXPECT_FALSE(fs::exists(dir.path / "outside/created.qem"));
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    // Five entries are exactly the five outputs named above, so anything extra in the directory
    // fails the check.
    const auto entries = tree(dir.path / "od");
    EXPECT_EQ(entries.size(), 5u) << "no temporary file may be left";
}

TEST(OutputSafety, ARunStopsAtOnceWhileAnotherHoldsItsOutputDirectory) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", lineGraph);
    fs::create_directory(dir.path / "od");
    writeTextFile(dir.path / "od/results.txt", "earlier\n");
    // Covers the whole scratch directory, so it would also show a run.json written outside the
    // locked directory.
    const auto before = tree(dir.path);
    {
        // This test holds the lock as another run would.
        const int held = open((dir.path / "od").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        // The lock belongs to this open of the directory, so a run that opens the directory itself
        // conflicts with it. LOCK_NB makes the test fail instead of waiting if the lock cannot be
        // had.
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        // The report lies outside od, yet it must not appear either: the held directory stops the
        // run as a whole.
        const ProgramRun batch =
            runProgram(TRELK_BINARY, withGraph({"--output-dir", "od", "--json", "run.json"}), dir.path, "");
        EXPECT_EQ(batch.exitStatus, 2);
        EXPECT_EQ(batch.err,
                  "Error: another run is writing to the output directory \"od\"; wait until it has "
                  "finished or choose another directory.\n");
        EXPECT_EQ(batch.out, "");
        // The dialogue is started inside od, so the same directory is now called "." in the
        // message and the graph lies one level up. Its output is not compared, since the questions
        // are printed there.
        const ProgramRun dialogue = runProgram(TRELK_BINARY, {}, dir.path / "od", "2\n../g.csv\nn\n\n");
        EXPECT_EQ(dialogue.exitStatus, 2);
        EXPECT_EQ(dialogue.err,
                  "Error: another run is writing to the output directory \".\"; wait until it has "
                  "finished or choose another directory.\n");
        EXPECT_EQ(tree(dir.path), before);
        // Closing the descriptor releases the lock. Without it the run below would be refused as
        // well.
        close(held);
    }
    const ProgramRun after = runProgram(TRELK_BINARY, withGraph({"--output-dir", "od"}), dir.path, "");
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    // The earlier refusals leave nothing that hinders a later run: it writes into the same
    // directory, over the old results.txt.
    EXPECT_EQ(readTextFile(dir.path / "od/config.ldm"), "001, 002\n0,30\n30,0\n");
}

TEST(OutputSafety, MapAndReportDirectoriesAreCreatedAndTheReportNamesFilesInFull) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", lineGraph);
    // Neither od, maps nor reports exists yet, and the map lies three directories deep. The report
    // path steps into x and out again, so the file is expected at reports/y/r.json.
    const ProgramRun run = runProgram(
        TRELK_BINARY, withGraph({"--output-dir", "od", "--map", "maps/a/b/m.svg", "--json", "reports/x/../y/r.json"}),
        dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir.path / "maps/a/b/m.svg"));
    ASSERT_TRUE(fs::is_regular_file(dir.path / "reports/y/r.json"));
    const ProgramRun digest = runProgram("python3", {jsonDigest, "reports/y/r.json"}, dir.path, "");
    // The scratch path may itself lead through a link, for example at the temporary directory, so
    // it is resolved before being compared with the full names in the report.
    const std::string full = fs::canonical(dir.path).string();
    // The newlines at both ends pin the line as a whole: a further entry or a relative path would
    // not match. The report itself is not among the files listed.
    EXPECT_NE(digest.out.find("\nfiles results=" + full + "/od/results.txt ldm=" + full + "/od/config.ldm qem=" + full +
                              "/od/config.qem map=" + full + "/maps/a/b/m.svg\n"),
              std::string::npos)
        << digest.out;
}

TEST(OutputSafety, ALostSummaryIsReportedOnceAndTheReportSaysWhy) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", lineGraph);
    // The program's path is quoted for the shell, as it may contain spaces. The report goes to a
    // file, so it can still be written when standard output is lost.
    const std::string run = std::string("\"") + TRELK_BINARY + "\" --generators 2 --graph g.csv --json r.json";
    // Standard output is closed, then full, then a pipe whose reader leaves without reading. The
    // status is saved inside the braces because the exit status the shell returns is that of echo,
    // or of true in the pipeline.
    const std::vector<std::string> commands = {"{ " + run + " >&-; echo $? >status; }",
                                               "{ " + run + " >/dev/full; echo $? >status; }",
                                               "{ " + run + "; echo $? >status; } | true"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // "| true": the reader may be gone before the summary is written, or not; both must be sound.
        const ProgramRun lost = runProgram("sh", {"-c", command}, dir.path, "");
        const std::string status = readTextFile(dir.path / "status");
        const ProgramRun digest = runProgram("python3", {jsonDigest, "r.json"}, dir.path, "");
        // A status of 0 is accepted only for the pipe, where the summary may have been written
        // before the reader left. Then the run must have been silent. With any other status the
        // checks below apply to the pipe too.
        if (command.ends_with("| true") && status == "0\n") {
            EXPECT_EQ(lost.err, "");
            continue;
        }
        EXPECT_EQ(status, "1\n");
        EXPECT_EQ(lost.err, "Error: the summary could not be written to standard output.\n");
        // The report has to give the same status as the process, which it can do only if it is
        // completed after the summary was tried.
        EXPECT_NE(digest.out.find("\nexit_status 1\n"), std::string::npos) << digest.out;
        // The report carries the message without "Error: " and the full stop. Being last in the
        // digest, it also shows that no second error follows.
        EXPECT_TRUE(digest.out.ends_with("\nerror the summary could not be written to standard output\n"))
            << digest.out;
    }
}

TEST(OutputSafety, AThreadThatCannotBeStartedEndsTheRunWithAnErrorAndAReport) {
    const std::string unavailable = withoutPrivilegesUnavailable();
    // Nonempty text is the reason why programs cannot be run without privileges here. The test is
    // then skipped with that reason, not failed.
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", lineGraph);
    // The program runs as a user who may not own the scratch directory, so that user needs to be
    // able to create the outputs in it and to read the graph.
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir.path / "g.csv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions asUser;
    // The limit on processes does not bind a privileged user, so under root the threads would
    // start after all and nothing would be tested.
    asUser.withoutPrivileges = true;
    // Processes allowed for the user, and threads asked for: the program
    // starts, but not every thread it asks for.
    for (const auto& [processes, threads] : {std::pair{"1", "2"}, std::pair{"2", "4"}, std::pair{"3", "8"}}) {
        SCOPED_TRACE(std::string(processes) + " processes, " + threads + " threads");
        // Removes the report of the round before, so that the digest cannot read an old one. In
        // the first round there is none, and remove then just returns false.
        fs::remove(dir.path / "r.json");
        // Under the address sanitizer, its leak check at exit needs a thread of its own, which cannot start here.
        std::vector<std::string> arguments = {std::string("--nproc=") + processes, "--", "env",
                                              "ASAN_OPTIONS=detect_leaks=0", TRELK_BINARY};
        // The program's own arguments follow its path, after the options for prlimit and the
        // variable for env.
        for (const std::string& argument : withGraph({"--threads", threads, "--json", "r.json"})) {
            arguments.push_back(argument);
        }
        // prlimit sets the limit and then starts the rest of the line. Threads count towards it,
        // the main one included: with a limit of 3 at most two more can start, so 8 cannot be
        // reached.
        const ProgramRun run = runProgram("prlimit", arguments, dir.path, "", asUser);
        // The status is 1, for a run that failed on its way, not the 2 of a run refused before
        // reading.
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        // The thread is named among the stage's threads: "thread 2 of 8".
        const std::string start = "the system refused to start thread ";
        const std::string end =
            ": resource temporarily unavailable; fewer threads (--threads 1) or a higher limit on processes may help";
        EXPECT_TRUE(run.err.starts_with("Error: " + start) && run.err.ends_with(end + ".\n")) << run.err;
        // The total must be the number asked for, such as " of 8 while ". Which thread was refused
        // and during which stage is left open, since that can vary.
        EXPECT_NE(run.err.find(std::string(" of ") + threads + " while "), std::string::npos) << run.err;
        // Cuts off "Error: " with its 7 characters and the final full stop and newline, 2 more,
        // hence size minus 9. "Error: x.\n" has 10 characters, which leaves the 1 of "x".
        const std::string message = run.err.substr(7, run.err.size() - 9);
        const ProgramRun digest = runProgram("python3", {jsonDigest, "r.json"}, dir.path, "");
        EXPECT_NE(digest.out.find("\nexit_status 1\n"), std::string::npos) << digest.out;
        // The same message has to close the report, so that a reader of the report alone learns
        // why the run ended.
        EXPECT_TRUE(digest.out.ends_with("\nerror " + message + "\n")) << digest.out;
    }
}
