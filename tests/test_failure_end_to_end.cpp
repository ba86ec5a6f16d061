// Whole runs of the built program that cannot go as planned: unusable input
// paths and files, lines that cannot be read, counts that do not fit, outputs
// that cannot be written, a queue too large for the machine. Each ends with its
// one-line message and exit status, and the outputs of an earlier run in the
// same directory survive every run that does not complete.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/compressed_text.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/special_files.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define TRELK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELK_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const char* const outputFiles[] = {"results.txt", "config.ldm", "config.qem"};

const std::string lineGraph = fourPointLineGraph();

// Another graph on the same points whose outputs differ from lineGraph's.
const std::string otherGraph =
    "x1,y1,x2,y2,qem,linear\n"
    "0,0,1,0,4,40\n0,0,3,0,5,50\n1,0,2,0,6,60\n1,0,3,0,1,11\n"
    "2,0,3,0,2,22\n2,0,0,0,9,90\n3,0,2,0,7,70\n3,0,1,0,8,80\n";

// The points (i, 0) for i below count, each with one row to the next.
std::string chainGraph(std::size_t count) {
    std::string text = "x1,y1,x2,y2,qem,linear\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += std::to_string(i) + ",0," + std::to_string(i + 1) + ",0," + std::to_string(1 + i % 7) + ",2\n";
    }
    return text;
}

// Every entry of a directory: the content of a file, the target of a link,
// or a mark for a directory, so that any change, new file or leftover shows.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "directory";
        } else if (entry.is_fifo()) {
            entries[name] = "pipe";
        } else if (entry.is_socket()) {
            entries[name] = "socket";
        } else {
            entries[name] = readTextFile(entry.path());
        }
    }
    return entries;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Leaves the outputs of a completed run of lineGraph in directory.
void completeEarlierRun(const fs::path& directory) {
    writeTextFile(directory / "earlier.csv", lineGraph);
    const ProgramRun run = runProgram(TRELK_BINARY, {}, directory, "2\nearlier.csv\nn\n\n");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (const char* name : outputFiles) ASSERT_FALSE(readTextFile(directory / name).empty()) << name;
}

constexpr fs::perms readableByAll =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms enterableByAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;

// Lets every user read the files of directory and enter it and its subdirectories.
void openToAll(const fs::path& directory) {
    fs::permissions(directory, enterableByAll);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.is_symlink()) continue;
        fs::permissions(entry.path(), entry.is_directory() ? enterableByAll : readableByAll);
    }
}

// Empty when the program can be run without privileges and then reach files
// open to all in a scratch directory; otherwise why not.
std::string unprivilegedRunsUnavailable() {
    const std::string reason = withoutPrivilegesUnavailable();
    if (!reason.empty()) return reason;
    ScratchDirectory dir;
    writeTextFile(dir.path / "open.csv", lineGraph);
    openToAll(dir.path);
    RunOptions asUser;
    asUser.withoutPrivileges = true;
    const ProgramRun probe = runProgram("cat", {"open.csv"}, dir.path, "", asUser);
    if (probe.out != lineGraph) {
        return "an unprivileged user cannot read files in " + dir.path.parent_path().string();
    }
    return "";
}

struct StoppedRun {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::string input;                                       // the dialogue's answers
    std::string error;                                       // the whole of standard error
};

// The run stops with status 2 and the given line, and leaves the directory as it was.
void expectStoppedRuns(const std::vector<StoppedRun>& cases, const RunOptions& options = {}) {
    for (const StoppedRun& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        ASSERT_NO_FATAL_FAILURE(completeEarlierRun(dir.path));
        fs::create_directory(dir.path / "folder");
        ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0666), 0);
        for (const auto& [name, content] : c.files) writeTextFile(dir.path / name, content);
        openToAll(dir.path);
        if (fs::exists(dir.path / "locked.csv")) fs::permissions(dir.path / "locked.csv", fs::perms::none);
        const auto before = snapshot(dir.path);

        const ProgramRun run = runProgram(TRELK_BINARY, {}, dir.path, c.input, options);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(snapshot(dir.path), before) << "the directory must be left as it was";
        EXPECT_EQ(run.out.find("Press Enter to exit..."), std::string::npos);
    }
}

std::string fieldError(const std::string& where, const std::string& column, const std::string& shown,
                       const std::string& fault, bool integer) {
    return "Error: " + where + ", column " + column + ": \"" + shown + "\" is " + fault +
           (integer ? " (expected a whole number from -2147483648 to 2147483647).\n"
                    : " (expected a decimal number within the range of a double).\n");
}

const std::string graphColumns = "(x1, y1, x2, y2, qem, linear)";

const std::string nanError =
    " reads as NaN (not a number), which no distance can be; an unreachable target is written inf.\n";

}  // namespace

TEST(FailureRun, UnusableGraphAndBoundaryPathsStopWithStatusTwo) {
    const std::string noData =
        "\" holds no data line with a quasimetric embedding distance above 0; at least one is needed.\n";
    const std::string unreadable =
        "/proc/self/mem: the file cannot be read: input/output error (a read failed after 0 bytes).\n";
    const std::string crOnly =
        "the lines end in a carriage return alone (CR), without a line feed, so the file "
        "reads as one line; save it with LF or CRLF line ends.\n";
    expectStoppedRuns({
        {"graph is a directory",
         {},
         "2\nfolder\nn\n",
         "Error: cannot open the graph file \"folder\": it is a directory.\n"},
        {"graph is a pipe without a writer",
         {},
         "2\npipe\nn\n",
         "Error: cannot open the graph file \"pipe\": it is a pipe or socket, not a file.\n"},
        {"graph missing",
         {},
         "2\nmissing.csv\nn\n",
         "Error: cannot open the graph file \"missing.csv\": no such file.\n"},
        {"graph path empty", {}, "2\n\nn\n", "Error: cannot open the graph file \"\": no path was given.\n"},
        {"graph empty", {{"g.csv", ""}}, "2\ng.csv\nn\n", "Error: the graph file \"g.csv" + noData},
        {"graph header only",
         {{"g.csv", "x1,y1,x2,y2,qem,linear\n"}},
         "2\ng.csv\nn\n",
         "Error: the graph file \"g.csv" + noData},
        {"graph rows without a positive distance",
         {{"g.csv", "h\n0,0,1,0,0,5\n1,0,0,0,-2,5\n0,0,2,0,-inf,1\n"}},
         "2\ng.csv\nn\n",
         "Error: the graph file \"g.csv" + noData},
        {"graph of a header line just under the limit",
         {{"g.csv", std::string((1 << 20) - 1, 'h') + "\r"}},
         "2\ng.csv\nn\n",
         "Error: the graph file \"g.csv" + noData},
        {"boundary is a directory",
         {},
         "2\nearlier.csv\ny\nfolder\n",
         "Error: cannot open the boundary file \"folder\": it is a directory.\n"},
        {"boundary missing",
         {},
         "2\nearlier.csv\ny\nmissing.csv\n",
         "Error: cannot open the boundary file \"missing.csv\": no such file.\n"},
        {"boundary empty",
         {{"b.csv", ""}},
         "2\nearlier.csv\ny\nb.csv\n",
         "Error: the boundary file \"b.csv\" holds no points; at least one is needed.\n"},
        {"boundary header only",
         {{"b.csv", "x,y\r\n"}},
         "2\nearlier.csv\ny\nb.csv\n",
         "Error: the boundary file \"b.csv\" holds no points; at least one is needed.\n"},
        // Every read of /proc/self/mem from its start fails (EIO): an error, never an empty file.
        {"graph whose reads fail", {}, "2\n/proc/self/mem\nn\n", "Error: " + unreadable},
        {"boundary whose reads fail", {}, "2\nearlier.csv\ny\n/proc/self/mem\n", "Error: " + unreadable},
        {"graph with CR-only line ends",
         {{"g.csv", "x1,y1,x2,y2,qem,linear\r0,0,1,0,1,1\r1,0,0,0,1,1\r"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 1: " + crOnly},
        {"boundary with CR-only line ends",
         {{"b.csv", "x,y\r0,0\r"}},
         "2\nearlier.csv\ny\nb.csv\n",
         "Error: b.csv, line 1: " + crOnly},
    });
}

TEST(FailureRun, LinesThatCannotBeReadAreNamedOnOneLine) {
    // Long fields, on lines within the longest line allowed.
    const std::string digits(900 << 10, '9');
    const std::string letters(1000 << 10, 'q');
    expectStoppedRuns({
        {"blank line",
         {{"g.csv", "h\n0,0,1,0,1,1\n\n0,0,2,0,1,1\n"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 3: the line is blank; every data line needs 6 fields " + graphColumns + ".\n"},
        {"blank line with CRLF",
         {{"g.csv", "h\r\n0,0,1,0,1,1\r\n\r\n\r\n0,0,2,0,1,1\r\n"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 3: the line is blank; every data line needs 6 fields " + graphColumns + ".\n"},
        {"five fields",
         {{"g.csv", "h\n0,0,1,0,1\n"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 2: 5 fields found, 6 needed " + graphColumns + ".\n"},
        {"one field",
         {{"g.csv", "h\n0,0,1,0,1,1\n17"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 3: 1 field found, 6 needed " + graphColumns + ".\n"},
        {"NUL bytes only",
         {{"g.csv", std::string("h\n\0\0\0\n", 6)}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 2: 1 field found, 6 needed " + graphColumns + ".\n"},
        {"NUL byte before a number",
         {{"g.csv", std::string("h\n0,0,\0"
                                "1,0,1,1\n",
                                16)}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "x2", "\\x001", "not a number", true)},
        {"letters in a coordinate",
         {{"g.csv", "h\n0,0,1,0,1,1\nabc,0,1,0,1,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 3", "x1", "abc", "not a number", true)},
        {"letters in a distance",
         {{"g.csv", "h\n0,0,1,0,fast,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "qem", "fast", "not a number", false)},
        {"empty last field",
         {{"g.csv", "h\n0,0,1,0,1,\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "linear", "", "not a number", false)},
        {"control bytes are shown escaped",
         {{"g.csv", "h\n0,\r\x1b[31mx\t,1,0,1,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "y1", "\\r\\x1b[31mx\\t", "not a number", true)},
        {"coordinate above the 32-bit range",
         {{"g.csv", "h\n0,2147483648,1,0,1,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "y1", "2147483648", "out of range", true)},
        {"coordinate below the 32-bit range",
         {{"g.csv", "h\n0,0,-2147483649,0,1,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "x2", "-2147483649", "out of range", true)},
        {"distance too large for a double",
         {{"g.csv", "h\n0,0,1,0,1,1e400\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "linear", "1e400", "out of range", false)},
        {"distance too small for a double",
         {{"g.csv", "h\n0,0,1,0,1e-400,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "qem", "1e-400", "out of range", false)},
        {"NaN distance",
         {{"g.csv", "h\n0,0,1,0,1,1\n0,0,2,0,nan,1\n"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 3, column qem: \"nan\"" + nanError},
        {"NaN linear distance",
         {{"g.csv", "h\n0,0,1,0,1,-NaN\r\n"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 2, column linear: \"-NaN\\r\"" + nanError},
        {"a line of commas before data",
         {{"g.csv", "h\n0,0,1,0,1,1\n,,,,,\n0,0,2,0,1,1\n"}},
         "2\ng.csv\nn\n",
         "Error: g.csv, line 3: the line is blank; every data line needs 6 fields " + graphColumns + ".\n"},
        {"900 KiB of digits",
         {{"g.csv", "h\n0,0,1,0,1,1\n0,0," + digits + ",0,1,1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 3", "x2", std::string(40, '9') + "...", "out of range", true)},
        {"1000 KiB of letters",
         {{"g.csv", "h\n0,0,1,0," + letters + ",1\n"}},
         "2\ng.csv\nn\n",
         fieldError("g.csv, line 2", "qem", std::string(40, 'q') + "...", "not a number", false)},
        {"boundary blank line",
         {{"b.csv", "x,y\n1,0\n\n2,0\n"}},
         "2\nearlier.csv\ny\nb.csv\n",
         "Error: b.csv, line 3: the line is blank; every data line needs 2 fields (x, y).\n"},
        {"boundary one field",
         {{"b.csv", "x,y\n5\n"}},
         "2\nearlier.csv\ny\nb.csv\n",
         "Error: b.csv, line 2: 1 field found, 2 needed (x, y).\n"},
        {"boundary letters",
         {{"b.csv", "x,y\n1,0\n1,one\n"}},
         "2\nearlier.csv\ny\nb.csv\n",
         fieldError("b.csv, line 3", "y", "one", "not a number", true)},
        {"boundary out of range",
         {{"b.csv", "x,y\n99999999999,0\n"}},
         "2\nearlier.csv\ny\nb.csv\n",
         fieldError("b.csv, line 2", "x", "99999999999", "out of range", true)},
    });
}

// Lines past 1 MiB, in every input and in the dialogue's answers, stop the
// run with the place named, without reading the rest: /dev/zero and a small
// compressed file of gigabytes of zeros stop at once. The memory limit makes a
// read that kept growing fail another way.
TEST(FailureRun, LinesPastOneMebibyteStopTheRunWithTheirPlace) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "line.csv", lineGraph);
    // 2 GiB of zeros as 128 zstd frames and 128 gzip members of 16 MiB each.
    const std::string zeros(16 << 20, '\0');
    std::string zstdZeros, gzipZeros;
    const std::string zstdFrame = zstdCompressed(zeros), gzipMember = gzipped(zeros);
    for (int i = 0; i < 128; ++i) {
        zstdZeros += zstdFrame;
        gzipZeros += gzipMember;
    }
    writeTextFile(dir.path / "zeros.zst", zstdZeros);
    writeTextFile(dir.path / "zeros.gz", gzipZeros);
    const std::string longLine(3 << 20, '1');
    writeTextFile(dir.path / "long.csv", "h\n0,0,1,0,1,1\n" + longLine + "\n0,0,2,0,1,1\n");
    writeTextFile(dir.path / "long.zst", zstdCompressed("h\n0,0,1,0,1,1\n" + longLine));
    writeTextFile(dir.path / "b.csv", "x,y\n0,0\n" + longLine);
    writeTextFile(dir.path / "k.csv", "x,y\n0,0\n1,0\n" + longLine + "\n");
    writeTextFile(dir.path / "zero-answers.txt", "2\n/dev/zero\nn\n");
    writeTextFile(dir.path / "path.txt", "2\n" + std::string(2 << 20, 'p') + "\nn\n");
    writeTextFile(dir.path / "count.txt", "2" + std::string(2 << 20, ' ') + "\nline.csv\nn\n");

    const std::string tooLong = ": the line is longer than 1 MiB without a line end; a line of this file holds ";
    const std::string graphFile =
        tooLong + "6 short fields (x1, y1, x2, y2, qem, linear), so this is not such a file.\n";
    const std::string pointFile = tooLong + "2 short fields (x, y), so this is not such a file.\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;  // empty: the dialogue, with input from standardInput
        std::string standardInput;           // a file
        std::string err;
    } cases[] = {
        {"graph /dev/zero", {"--generators", "2", "--graph", "/dev/zero"}, "", "Error: /dev/zero, line 1" + graphFile},
        {"graph /dev/zero in the dialogue", {}, "zero-answers.txt", "Error: /dev/zero, line 1" + graphFile},
        {"zstd of 2 GiB of zeros",
         {"--generators", "2", "--graph", "zeros.zst"},
         "",
         "Error: zeros.zst, line 1" + graphFile},
        {"gzip of 2 GiB of zeros",
         {"--generators", "2", "--graph", "zeros.gz"},
         "",
         "Error: zeros.gz, line 1" + graphFile},
        {"a long graph line", {"--generators", "2", "--graph", "long.csv"}, "", "Error: long.csv, line 3" + graphFile},
        {"a long last line in zstd",
         {"--generators", "2", "--graph", "long.zst"},
         "",
         "Error: long.zst, line 3" + graphFile},
        {"a long boundary line",
         {"--generators", "2", "--graph", "line.csv", "--boundary", "b.csv"},
         "",
         "Error: b.csv, line 3" + pointFile},
        {"a long keep file line",
         {"--generators", "2", "--graph", "line.csv", "--optimise", "--keep", "k.csv"},
         "",
         "Error: k.csv, line 4" + pointFile},
        {"a long path typed",
         {},
         "path.txt",
         "Error: standard input, line 2: the answer to \"Enter the path to the graph CSV file:\" is longer than 1 "
         "MiB; no answer is that long.\n"},
        {"a long count line",
         {},
         "count.txt",
         "Error: standard input, line 1: the answer to \"Enter the number of generators:\" is longer than 1 MiB; no "
         "answer is that long.\n"},
        {"standard input from /dev/zero",
         {},
         "/dev/zero",
         "Error: standard input, line 1: the answer to \"Enter the number of generators:\" is longer than 1 MiB; no "
         "answer is that long.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string command = "exec ";
#ifndef TRELK_ADDRESS_SANITIZER
        command += "prlimit --data=" + std::to_string(std::uint64_t{256} << 20) + " -- ";
#endif
        command += std::string("\"") + TRELK_BINARY + "\"";
        for (const std::string& argument : c.arguments) command += " '" + argument + "'";
        if (c.arguments.empty()) command += " < " + c.standardInput;
        const ProgramRun run = runProgram("sh", {"-c", command}, dir.path, "");
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, c.err);
        for (const char* name : outputFiles) EXPECT_FALSE(fs::exists(dir.path / name)) << name;
    }
}

// A small compressed file of very many valid rows: the read stops, with the
// estimate and the limit, once the index would outgrow the memory the run may
// use, here a data limit set on the process, before an allocation fails.
TEST(FailureRun, AGraphWhoseIndexOutgrowsTheMemoryStopsWhileItIsRead) {
#ifdef TRELK_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's own memory does not fit a data limit";
#endif
    // 400 frames of 65536 rows: 26 million rows, about 500 MiB of index.
    std::string chunk;
    for (int i = 0; i < 65536; ++i) {
        chunk += std::to_string(i / 64) + ",0," + std::to_string(i % 64) + ",1," + std::to_string(1 + i % 5) + ",2\n";
    }
    std::string data = zstdCompressed("x1,y1,x2,y2,qem,linear\n" + chunk);
    const std::string frame = zstdCompressed(chunk);
    for (int i = 1; i < 400; ++i) data += frame;
    ScratchDirectory dir;
    writeTextFile(dir.path / "big.zst", data);
    const std::uint64_t limit = std::uint64_t{256} << 20;
    const ProgramRun run = runProgram(
        "prlimit", {"--data=" + std::to_string(limit), "--", TRELK_BINARY, "--generators", "2", "--graph", "big.zst"},
        dir.path, "");
    EXPECT_EQ(run.exitStatus, 1);
    const std::string start = "Error: the graph file \"big.zst\" holds more rows than fit: after ";
    const std::string end =
        ", more than the memory limit of 256 MiB set on this process; the run was stopped before "
        "memory ran out (a boundary file does not make the index smaller).\n";
    EXPECT_TRUE(run.err.starts_with(start) && run.err.ends_with(end)) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    for (const char* name : outputFiles) EXPECT_FALSE(fs::exists(dir.path / name)) << name;
}

// Threads cost memory of their own (stack, allocator arena, reading buffers)
// whatever the graph: under a tight limit set on the process, a run asked
// for many threads starts fewer and finishes, instead of blaming the graph.
TEST(FailureRun, ManyThreadsUnderATightDataLimitStillFinishASmallRun) {
#ifdef TRELK_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's own memory does not fit a data limit";
#endif
    std::string graph = "x1,y1,x2,y2,qem,linear\n";
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b) {
            if (a != b)
                graph +=
                    std::to_string(a) + ",0," + std::to_string(b) + ",0," + std::to_string(1 + (a * b) % 7) + ",1\n";
        }
    }
    ScratchDirectory dir;
    writeTextFile(dir.path / "small.csv", graph);
    const std::uint64_t limit = std::uint64_t{256} << 20;
    for (const char* threads : {"64", "256"}) {
        const ProgramRun run = runProgram("prlimit",
                                          {"--data=" + std::to_string(limit), "--", TRELK_BINARY, "--generators", "4",
                                           "--graph", "small.csv", "--threads", threads, "--output-dir", "out"},
                                          dir.path, "");
        EXPECT_EQ(run.exitStatus, 0) << threads << " threads: " << run.err;
        EXPECT_TRUE(fs::exists(dir.path / "out" / "results.txt")) << threads;
        fs::remove_all(dir.path / "out");
    }
}

// zstd data may start with a skippable frame: read as zstd, they give the
// plain file's outputs. A frame whose window is larger than the decoder allows
// stops the run with the window it needs, not as damaged data.
TEST(FailureRun, ZstdSkippableFramesAreReadAndLargeWindowsNamed) {
    ScratchDirectory plain;
    writeTextFile(plain.path / "line.csv", lineGraph);
    const ProgramRun reference = runProgram(TRELK_BINARY, {"--generators", "2", "--graph", "line.csv"}, plain.path, "");
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;

    ScratchDirectory dir;
    const std::string skippable = std::string("\x5a\x2a\x4d\x18\x05\x00\x00\x00", 8) + "notes";
    writeTextFile(dir.path / "line.zst", skippable + zstdCompressed(lineGraph));
    const ProgramRun run = runProgram(TRELK_BINARY, {"--generators", "2", "--graph", "line.zst"}, dir.path, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    for (const char* name : outputFiles) {
        EXPECT_EQ(maskProcessingTime(readTextFile(dir.path / name)),
                  maskProcessingTime(readTextFile(plain.path / name)))
            << name;
    }

    // A frame header asking for a window of 2^30 bytes.
    writeTextFile(dir.path / "wide.zst", std::string("\x28\xb5\x2f\xfd\x00\xa0\x01\x00\x00", 9));
    const ProgramRun wide = runProgram(TRELK_BINARY, {"--generators", "2", "--graph", "wide.zst"}, dir.path, "");
    EXPECT_EQ(wide.exitStatus, 2);
    EXPECT_EQ(wide.err,
              "Error: wide.zst: the zstd data need a window of 1 GiB of memory to decompress, more than the "
              "128 MiB this reader allows; compress the file again without a long window (for example "
              "without --long, or with --long=27 at most).\n");
}

TEST(FailureRun, CountsThatDoNotFitStopWithStatusTwo) {
    const std::string atLeastTwo = "; enter a whole number of at least 2.\n";
    const std::string notWhole = "Error: the number of generators is not a whole number" + atLeastTwo;
    expectStoppedRuns({
        {"zero", {}, "0\nearlier.csv\nn\n", "Error: the number of generators is 0" + atLeastTwo},
        {"one", {}, "1\nearlier.csv\nn\n", "Error: the number of generators is 1" + atLeastTwo},
        {"negative", {}, "-3\nearlier.csv\nn\n", "Error: the number of generators is -3" + atLeastTwo},
        {"not a number", {}, "two\nearlier.csv\nn\n", notWhole},
        {"no answer at all", {}, "", notWhole},
        {"beyond 32 bits", {}, "99999999999\nearlier.csv\nn\n", notWhole},
        {"more than half the source points",
         {},
         "3\nearlier.csv\nn\n",
         "Error: the graph has 4 source points, too few for 3 generators (each needs two); the largest count "
         "allowed is 2.\n"},
        {"more than half, with a boundary file",
         {{"b.csv", "x,y\n0,0\n1,0\n2,0\n3,0\n"}},
         "3\nearlier.csv\ny\nb.csv\n",
         "Error: the graph has 4 source points, too few for 3 generators (each needs two); the largest count "
         "allowed is 2.\n"},
        {"one source point",
         {{"g.csv", "h\n0,0,1,0,1,1\n0,0,2,0,1,1\n"}},
         "2\ng.csv\nn\n",
         "Error: the graph has 1 source point, too few for 2 generators (each needs two); at least 4 source "
         "points are needed.\n"},
    });
}

TEST(FailureRun, FilesTheUserCannotReadStopWithStatusTwo) {
    const std::string unavailable = unprivilegedRunsUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    RunOptions asUser;
    asUser.withoutPrivileges = true;
    expectStoppedRuns({{"graph unreadable",
                        {{"locked.csv", lineGraph}},
                        "2\nlocked.csv\nn\n",
                        "Error: cannot open the graph file \"locked.csv\": permission denied.\n"},
                       {"boundary unreadable",
                        {{"locked.csv", "x,y\n1,0\n"}},
                        "2\nearlier.csv\ny\nlocked.csv\n",
                        "Error: cannot open the boundary file \"locked.csv\": permission denied.\n"}},
                      asUser);
}

TEST(FailureRun, AWorkingDirectoryThatCannotBeWrittenLosesEveryOutputButKeepsTheEarlierOnes) {
    const std::string unavailable = unprivilegedRunsUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    RunOptions asUser;
    asUser.withoutPrivileges = true;
    ScratchDirectory dir;
    ASSERT_NO_FATAL_FAILURE(completeEarlierRun(dir.path));
    writeTextFile(dir.path / "other.csv", otherGraph);
    openToAll(dir.path);
    // Neither the directory nor the earlier outputs may be written, by anyone but root.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const char* name : outputFiles) fs::permissions(dir.path / name, readOnly);
    fs::permissions(dir.path, readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    const auto before = snapshot(dir.path);

    const ProgramRun run = runProgram(TRELK_BINARY, {}, dir.path, "2\nother.csv\nn\n\n", asUser);
    EXPECT_EQ(run.exitStatus, 1);
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 6u) << run.err;
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[2 * k], std::string("Error opening file ") + outputFiles[k]);
        EXPECT_EQ(lines[2 * k + 1], "Error: permission denied");
    }
    EXPECT_EQ(snapshot(dir.path), before) << "the earlier outputs must stay as they were";
    EXPECT_TRUE(run.out.ends_with("Press Enter to exit...")) << "the run itself completes";
}

TEST(FailureRun, AnOutputPathThatHoldsNoFileStopsTheRunBeforeItReads) {
    // What lies at the output path, and how the message ends. A pipe would
    // block the run forever; the time limit turns such a hang into a failure.
    const std::vector<std::pair<std::string, std::string>> hazards = {
        {"directory", "is a directory"},
        {"pipe", "is a device, pipe or socket, not a regular file"},
        {"socket", "is a device, pipe or socket, not a regular file"},
        {"link to /dev/full", "is a link to a device, pipe or socket, not a regular file"},
        {"link to a directory", "is a link to a directory"},
    };
    for (const std::string name : outputFiles) {
        for (const auto& [hazard, problem] : hazards) {
            SCOPED_TRACE(name + " is a " + hazard);
            ScratchDirectory dir;
            ASSERT_NO_FATAL_FAILURE(completeEarlierRun(dir.path));
            writeTextFile(dir.path / "other.csv", otherGraph);
            const fs::path path = dir.path / name;
            fs::remove(path);
            if (hazard == "directory") fs::create_directory(path);
            if (hazard == "pipe") {
                ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            }
            if (hazard == "socket") {
                ASSERT_TRUE(bindSocket(path));
            }
            if (hazard == "link to /dev/full") fs::create_symlink("/dev/full", path);
            if (hazard == "link to a directory") fs::create_symlink(dir.path, path);
            const auto before = snapshot(dir.path);

            const ProgramRun run = runProgram("timeout", {"60", TRELK_BINARY}, dir.path, "2\nother.csv\nn\n\n");
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.err, "Error: the output file \"" + name + "\" " + problem + ".\n");
            EXPECT_EQ(run.out.find("Reading files"), std::string::npos) << "nothing is read";
            EXPECT_EQ(snapshot(dir.path), before);
        }
    }
}

TEST(FailureRun, AWriteThatFailsPartwayLeavesTheEarlierFileIntact) {
    // 200 source points and 100 sensors: each matrix file runs to about 20 kB,
    // the summary to about 1 kB; one boundary point keeps the console short.
    // Writes past limit bytes fail, so the matrix files fail partway.
    constexpr std::uint64_t limit = 8192;
    const std::string input = "100\nbig.csv\ny\nb.csv\n\n";
    ScratchDirectory reference;
    writeTextFile(reference.path / "big.csv", chainGraph(200));
    writeTextFile(reference.path / "b.csv", "x,y\n5,0\n");
    const ProgramRun complete = runProgram(TRELK_BINARY, {}, reference.path, input);
    ASSERT_EQ(complete.exitStatus, 0) << complete.err;
    ASSERT_GT(readTextFile(reference.path / "config.ldm").size(), 2 * limit);
    ASSERT_GT(readTextFile(reference.path / "config.qem").size(), 2 * limit);
    ASSERT_LT(readTextFile(reference.path / "results.txt").size(), limit);
    ASSERT_LT(complete.out.size(), limit) << "standard output is a file under the limit too";

    ScratchDirectory dir;
    ASSERT_NO_FATAL_FAILURE(completeEarlierRun(dir.path));
    writeTextFile(dir.path / "big.csv", chainGraph(200));
    writeTextFile(dir.path / "b.csv", "x,y\n5,0\n");
    auto expected = snapshot(dir.path);
    expected["results.txt"] = maskProcessingTime(readTextFile(reference.path / "results.txt"));

    RunOptions limited;
    limited.fileSizeLimit = limit;
    const ProgramRun run = runProgram(TRELK_BINARY, {}, dir.path, input, limited);
    EXPECT_EQ(run.exitStatus, 1);
    // The sensors the search never moved stand off the one boundary point.
    const std::string offBoundary =
        "Warning: the placement puts 99 of its 100 sensors at locations that are not "
        "boundary points: ";
    EXPECT_TRUE(run.err.starts_with(offBoundary)) << run.err;
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1),
              "Error writing file config.ldm\nError: file too large\n"
              "Error writing file config.qem\nError: file too large\n");
    auto after = snapshot(dir.path);
    after["results.txt"] = maskProcessingTime(after["results.txt"]);
    EXPECT_EQ(after, expected) << "results.txt is replaced; the matrix files keep the earlier run's content, "
                                  "and no temporary file is left";
    EXPECT_EQ(maskProcessingTime(run.out), maskProcessingTime(complete.out));
}

TEST(FailureRun, AQueueTooLargeForTheMachineIsRefusedWithTheEstimate) {
    // The queue holds at least one 32-bit link per ordered pair of candidate
    // locations, so this many locations need more than the physical memory.
    const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    const auto locations = static_cast<std::size_t>(std::sqrt(physical / 4.0) * 1.05) + 1;
    ScratchDirectory dir;
    ASSERT_NO_FATAL_FAILURE(completeEarlierRun(dir.path));
    writeTextFile(dir.path / "huge.csv", chainGraph(locations));
    const auto before = snapshot(dir.path);

    // Should the estimate be missing, the address space limit turns the
    // attempt into a quick failure instead of exhausting the machine.
    std::string program = TRELK_BINARY;
    std::vector<std::string> arguments;
#ifndef TRELK_ADDRESS_SANITIZER
    program = "prlimit";
    arguments = {"--as=" + std::to_string(std::uint64_t{8} << 30), "--", TRELK_BINARY};
#endif
    const ProgramRun run = runProgram(program, arguments, dir.path, "2\nhuge.csv\nn\n");
    EXPECT_EQ(run.exitStatus, 1);
    char machine[32];
    std::snprintf(machine, sizeof machine, "%.1f GiB", physical / (1024.0 * 1024.0 * 1024.0));
    const std::string start = "Error: this run, with its candidate pair queue for " + std::to_string(locations) +
                              " candidate locations, would need about ";
    const std::string end = ", more than this machine's " + std::string(machine) +
                            " of memory; a boundary file with fewer candidate locations needs far less.\n";
    // Each point has one row, far fewer than K: a warning says so first.
    const std::string warning =
        "Warning: " + std::to_string(locations) + " source points have fewer rows than the neighbourhood size K = ";
    ASSERT_TRUE(run.err.starts_with(warning)) << run.err;
    const std::string error = run.err.substr(run.err.find('\n') + 1);
    EXPECT_TRUE(error.starts_with(start) && error.ends_with(end)) << run.err;
    if (error.starts_with(start)) {
        EXPECT_GT(std::stod(error.substr(start.size())), physical / (1024.0 * 1024.0 * 1024.0)) << run.err;
    }
    EXPECT_EQ(snapshot(dir.path), before);
    EXPECT_EQ(run.out.find("Press Enter to exit..."), std::string::npos);
}

// Memory that runs out is reported with advice only where the run's own input
// could help, naming the file being read.
TEST(FailureRun, ExhaustedMemoryNamesTheFileAndAdvisesOnlyWhereItHelps) {
#ifdef TRELK_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address space limit does not mix with the sanitizer's shadow memory";
#else
    // A complete graph of 1,000 points: its million rows need more than the
    // limit below, which the line graph's run stays well within.
    std::string complete = "x1,y1,x2,y2,qem,linear\n";
    for (int a = 0; a < 1000; ++a) {
        for (int b = 0; b < 1000; ++b) {
            if (a == b) continue;
            complete +=
                std::to_string(a) + ",0," + std::to_string(b) + ",0," + std::to_string(1 + (a * 7 + b) % 97) + ",1\n";
        }
    }
    std::string keep = "x,y\n";
    for (int i = 0; i < 4000000; ++i) keep += "0,0\n";
    const std::string limit = "--as=" + std::to_string(std::uint64_t{40} << 20);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {"within the limit", {"--generators", "2", "--graph", "line.csv"}, ""},
        // Stopped by the check while reading, before an allocation fails; how
        // many rows it took depends on what the process held.
        {"a graph too large",
         {"--generators", "2", "--graph", "complete.csv"},
         "Error: the graph file \"complete.csv\" holds more rows than fit: after "},
        {"a keep file too large",
         {"--generators", "2", "--graph", "line.csv", "--optimise", "--keep", "keep.csv"},
         "Error: out of memory while reading the keep file.\n"},
    };
    ScratchDirectory inputs;
    writeTextFile(inputs.path / "line.csv", lineGraph);
    writeTextFile(inputs.path / "complete.csv", complete);
    writeTextFile(inputs.path / "keep.csv", keep);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        std::vector<std::string> arguments = {limit, "--",      TRELK_BINARY,   "--threads",
                                              "1",   "--quiet", "--output-dir", dir.path.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram("prlimit", arguments, inputs.path, "");
        EXPECT_EQ(run.exitStatus, c.err.empty() ? 0 : 1);
        if (!c.err.empty() && c.err.back() == ' ') {
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
            EXPECT_NE(run.err.find("set on this process; the run was stopped before memory ran out"), std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(fs::exists(dir.path / "results.txt"), c.err.empty());
    }
#endif
}

TEST(FailureRun, OddButValidGraphLinesGiveTheCleanFilesResult) {
    ScratchDirectory reference;
    ASSERT_NO_FATAL_FAILURE(completeEarlierRun(reference.path));

    // lineGraph's rows with a byte order mark and NUL bytes in the header,
    // CRLF line ends, blanks and signs around numbers, extra fields, one row
    // with 768 KiB of them, and no line end at the end.
    std::string odd = std::string("\xEF\xBB\xBFx1,y1,x2,y2,qem,linear\0\0\r\n", 29);
    const std::vector<std::string> rows = linesOf(lineGraph);
    for (std::size_t k = 1; k < rows.size(); ++k) {
        std::string row = rows[k];
        if (k % 3 == 0) row = " " + row.substr(0, row.find(',')) + " ,+" + row.substr(row.find(',') + 1);
        if (k % 3 == 1) row += ",extra,fields";
        if (k == 5) {
            for (int i = 0; i < (1 << 18); ++i) row += ",99";
        }
        odd += row + (k + 1 < rows.size() ? "\r\n" : "");
    }
    ScratchDirectory dir;
    writeTextFile(dir.path / "odd.csv", odd);
    const ProgramRun run = runProgram(TRELK_BINARY, {}, dir.path, "2\nodd.csv\nn\n\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    for (const char* name : outputFiles) {
        EXPECT_EQ(maskProcessingTime(readTextFile(dir.path / name)),
                  maskProcessingTime(readTextFile(reference.path / name)))
            << name;
    }
}
