// Signals sent to the built program: SIGINT or SIGTERM at any moment leaves
// either the earlier set of outputs or the new one, no temporary file, and
// status 130 or 143; a first signal during the optimiser only stops it, and
// the run writes the best placement it had found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_run.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string makeGraph = std::string(TRELK_SOURCE_DIR) + "/tools/make_graph.py";
const std::string jsonDigest = std::string(TRELK_SOURCE_DIR) + "/tests/support/json_digest.py";

using Clock = std::chrono::steady_clock;

// The outputs of a run that writes every kind of file, in "out".
const std::vector<std::string> setFiles = {"out/results.txt", "out/config.ldm", "out/config.qem", "out/map.svg",
                                           "out/run.json"};

std::vector<std::string> runArguments(const std::string& count, const std::string& graph) {
    return {"--generators", count,         "--graph", graph,          "--output-dir", "out",
            "--map",        "out/map.svg", "--json",  "out/run.json", "--quiet"};
}

// The files of the set, by name; an absent file maps to "".
std::map<std::string, std::string> setContents(const fs::path& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : setFiles) contents[name] = readTextFile(dir / name);
    return contents;
}

// Names in the output directory that are not files of the set (temporary files).
std::vector<std::string> strayEntries(const fs::path& dir) {
    std::vector<std::string> stray;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "out")) {
        const std::string name = "out/" + entry.path().filename().string();
        bool known = false;
        for (const std::string& file : setFiles) known |= file == name;
        if (!known) stray.push_back(name);
    }
    return stray;
}

std::string digestOf(const fs::path& dir, const std::string& json) {
    const ProgramRun digest = runProgram("python3", {jsonDigest, json}, dir, "");
    return digest.out;
}

// The line after "<key> " in a digest.
std::string digestValue(const std::string& digest, const std::string& key) {
    const std::size_t at = digest.find("\n" + key + " ");
    if (at == std::string::npos) return "<missing " + key + ">";
    const std::size_t start = at + key.size() + 2;
    return digest.substr(start, digest.find('\n', start) - start);
}

// Waits, at most 10 s, until the program runs in the child and catches SIGINT
// and SIGTERM, so that a signal sent then meets its handler and not the
// default action. True when it does.
bool waitForSignalHandlers(pid_t pid) {
    const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool isProgram = false;
        unsigned long long caught = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) isProgram = line.find("trelk") != std::string::npos;
            if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
        }
        if (isProgram && (caught & wanted) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// A generated hilly site of points, written once per test program into a directory shared by its tests.
fs::path generatedGraph(int points) {
    static ScratchDirectory shared;
    const fs::path path = shared.path / ("site" + std::to_string(points) + ".csv");
    if (!fs::exists(path)) {
        const ProgramRun made = runProgram(
            "python3", {makeGraph, "--points", std::to_string(points), "--seed", "1", "--output", path.string()},
            shared.path, "");
        EXPECT_EQ(made.exitStatus, 0) << made.err;
    }
    return path;
}

}  // namespace

TEST(SignalRun, ASignalAtAnyMomentLeavesTheEarlierSetOrTheNewOneAndNoTemporaryFile) {
    const fs::path graph = generatedGraph(400);
    // The new set: a complete run on graph, with 40 sensors.
    ScratchDirectory reference;
    const auto started = Clock::now();
    const ProgramRun complete = runProgram(TRELK_BINARY, runArguments("40", graph.string()), reference.path, "");
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(complete.exitStatus, 0) << complete.err;
    const auto newSet = setContents(reference.path);

    int earlier = 0;
    // From the moment the program's handlers are installed to beyond the
    // run's end, in tenths of the run's time.
    for (int step = 0; step <= 12; ++step) {
        const int signal = step % 2 == 0 ? SIGINT : SIGTERM;
        const double delay = seconds * step / 10.0;
        SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay) + " s");
        ScratchDirectory dir;
        // The earlier set: a run with other sensors.
        const ProgramRun first = runProgram(TRELK_BINARY, runArguments("3", graph.string()), dir.path, "");
        ASSERT_EQ(first.exitStatus, 0) << first.err;
        const auto earlierSet = setContents(dir.path);

        ChildRun child;
        startChild(child, TRELK_BINARY, runArguments("40", graph.string()), dir.path, dir.path / "stdout",
                   dir.path / "stderr");
        ASSERT_TRUE(waitForSignalHandlers(child.pid));
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        kill(child.pid, signal);
        const int status = waitForChild(child, 120);
        const auto after = setContents(dir.path);
        EXPECT_EQ(strayEntries(dir.path), std::vector<std::string>{}) << "no temporary file may be left";
        if (status == 0) {
            // Finished before the signal came.
            EXPECT_EQ(after.at("out/config.ldm"), newSet.at("out/config.ldm"));
            continue;
        }
        EXPECT_EQ(status, 128 + signal) << readTextFile(dir.path / "stderr");
        // Either every file is the earlier run's, or every file is the new run's.
        if (after == earlierSet) {
            ++earlier;
        } else {
            EXPECT_EQ(after.at("out/config.ldm"), newSet.at("out/config.ldm"));
            EXPECT_EQ(after.at("out/config.qem"), newSet.at("out/config.qem"));
            EXPECT_EQ(after.at("out/map.svg"), newSet.at("out/map.svg"));
            for (const std::string& name : setFiles) EXPECT_NE(after.at(name), earlierSet.at(name)) << name;
        }
    }
    // Whether the late signals still find the run going depends on the
    // machine's load; the early ones, sent as soon as the handlers are in
    // place, always do.
    EXPECT_GT(earlier, 0) << "early signals end the run before it writes";
}

TEST(SignalRun, AFirstSignalDuringTheOptimiserStopsItAndTheRunWritesItsBestPlacement) {
    const fs::path graph = generatedGraph(900);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ScratchDirectory dir;
        ChildRun child;
        std::vector<std::string> arguments = runArguments("20", graph.string());
        arguments.push_back("--optimise=600");
        startChild(child, TRELK_BINARY, arguments, dir.path, dir.path / "stdout", "");
        ASSERT_TRUE(waitForShown(child, "optimising", 300)) << child.shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // Meanwhile the output directory is this run's alone.
        const ProgramRun second =
            runProgram(TRELK_BINARY,
                       {"--generators", "2", "--graph", graph.string(), "--output-dir", "out", "--json", "other.json"},
                       dir.path, "");
        EXPECT_EQ(second.exitStatus, 2);
        EXPECT_EQ(second.err,
                  "Error: another run is writing to the output directory \"out\"; wait until it has "
                  "finished or choose another directory.\n");
        EXPECT_FALSE(fs::exists(dir.path / "other.json"));

        const auto signalled = Clock::now();
        kill(child.pid, signal);
        const int status = waitForChild(child, 60);
        const double stopSeconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        EXPECT_EQ(status, 0) << child.shown;
        EXPECT_LT(stopSeconds, 20.0) << "the optimiser stops soon after the signal";
        EXPECT_NE(child.shown.find("Warning: the optimisation was interrupted; the best placement it had found is "
                                   "written, with the bound proven so far"),
                  std::string::npos)
            << child.shown;

        const std::string digest = digestOf(dir.path, "out/run.json");
        EXPECT_EQ(digestValue(digest, "exit_status"), "0") << digest;
        EXPECT_EQ(digestValue(digest, "stopped_by"), "interrupted") << digest;
        EXPECT_EQ(digestValue(digest, "bound_within_maximum"), "True") << digest;
        EXPECT_EQ(digestValue(digest, "mean_bound_within_mean"), "True") << digest;
        EXPECT_EQ(digestValue(digest, "not_worse_than_search"), "True") << digest;
        EXPECT_EQ(digestValue(digest, "warning"),
                  "the optimisation was interrupted; the best placement it had found is written, with the bound "
                  "proven so far");
        // The files hold the placement the report gives.
        const std::string results = readTextFile(dir.path / "out/results.txt");
        const std::string locations = digestValue(digest, "locations");
        for (std::size_t id = 1; id <= 20; ++id) {
            char label[8];
            std::snprintf(label, sizeof label, "%03zu:", id);
            const std::size_t at = locations.find(label);
            ASSERT_NE(at, std::string::npos) << locations;
            const std::string point = locations.substr(at + 4, locations.find(')', at) - at - 3);
            EXPECT_NE(results.find("\n" + point + "\n"), std::string::npos) << point << " in\n" << results;
        }
        EXPECT_NE(results.find("Maximum Pairwise overlap (decimal):\n" + digestValue(digest, "maximum_overlap") + "\n"),
                  std::string::npos)
            << results;
        const std::string ldm = readTextFile(dir.path / "out/config.ldm");
        EXPECT_EQ(std::count(ldm.begin(), ldm.end(), '\n'), 21) << "the header and one line per sensor";
        EXPECT_TRUE(fs::exists(dir.path / "out/map.svg"));
        EXPECT_EQ(strayEntries(dir.path), std::vector<std::string>{});
    }
}

TEST(SignalRun, ASecondSignalDuringTheOptimiserEndsTheRunAndKeepsTheEarlierFiles) {
    const fs::path graph = generatedGraph(900);
    ScratchDirectory dir;
    const ProgramRun first = runProgram(TRELK_BINARY, runArguments("3", graph.string()), dir.path, "");
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const auto earlierSet = setContents(dir.path);

    ChildRun child;
    std::vector<std::string> arguments = runArguments("20", graph.string());
    arguments.push_back("--optimise=600");
    startChild(child, TRELK_BINARY, arguments, dir.path, dir.path / "stdout", "");
    ASSERT_TRUE(waitForShown(child, "optimising", 300)) << child.shown;
    // Back to back: a stopped optimiser leaves the run only milliseconds of
    // writing, so both signals are sent while the program is suspended and
    // are handled as it resumes, before it runs on, however the machine
    // schedules this test. Its threads may take them in either order: the
    // one handled first stops the optimiser, the other ends the run before
    // it writes, with its own status.
    kill(child.pid, SIGSTOP);
    int stopped = 0;
    ASSERT_EQ(waitpid(child.pid, &stopped, WUNTRACED), child.pid);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    kill(child.pid, SIGINT);
    kill(child.pid, SIGTERM);
    kill(child.pid, SIGCONT);
    const int status = waitForChild(child, 60);
    EXPECT_TRUE(status == 130 || status == 143) << status << "\n" << child.shown;
    EXPECT_EQ(setContents(dir.path), earlierSet);
    EXPECT_EQ(strayEntries(dir.path), std::vector<std::string>{});
}

TEST(SignalRun, TheDialogueEndsWithTheConventionalStatusWhileItWaits) {
    // Waiting for Enter at the end: the files are complete, the status says how the run ended.
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", readTextFile(generatedGraph(400)));
    const fs::path fifo = dir.path / "answers";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildRun child;
    startChild(child, "sh", {"-c", std::string("exec \"") + TRELK_BINARY + "\" < answers"}, dir.path,
               dir.path / "stdout", dir.path / "stderr");
    const int answers = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(answers, 0);
    const std::string typed = "4\ng.csv\nn\n";
    ASSERT_EQ(write(answers, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (readTextFile(dir.path / "stdout").find("Press Enter to exit...") == std::string::npos &&
           Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child.pid, SIGTERM);
    EXPECT_EQ(waitForChild(child, 60), 143);
    close(answers);
    EXPECT_FALSE(readTextFile(dir.path / "config.qem").empty());
}

TEST(SignalRun, ASignalWhileTheFilesAreWrittenLeavesTheEarlierSetOrTheNewOne) {
    const fs::path graph = generatedGraph(400);
    ScratchDirectory reference;
    ASSERT_EQ(runProgram(TRELK_BINARY, runArguments("40", graph.string()), reference.path, "").exitStatus, 0);
    const auto newSet = setContents(reference.path);
    int caught = 0, keptEarlier = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int signal = attempt % 2 == 0 ? SIGINT : SIGTERM;
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ScratchDirectory dir;
        ASSERT_EQ(runProgram(TRELK_BINARY, runArguments("3", graph.string()), dir.path, "").exitStatus, 0);
        const auto earlierSet = setContents(dir.path);
        ChildRun child;
        startChild(child, TRELK_BINARY, runArguments("40", graph.string()), dir.path, dir.path / "stdout",
                   dir.path / "stderr");
        // The signal goes the moment a temporary file shows in the output
        // directory, or (every other attempt) the moment results.txt has
        // been replaced: the other files must then be new too.
        const bool afterFirstRename = attempt % 4 >= 2;
        bool seen = false;
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (!seen && Clock::now() < end && !childHasEnded(child)) {
            if (afterFirstRename) {
                seen = readTextFile(dir.path / "out/results.txt") != earlierSet.at("out/results.txt");
                continue;
            }
            for (const fs::directory_entry& entry : fs::directory_iterator(dir.path / "out")) {
                const std::string name = entry.path().filename().string();
                // Not the probe file made before reading: a temporary output file.
                if (name.starts_with(".") && name.find("probe") == std::string::npos) seen = true;
            }
        }
        if (seen) kill(child.pid, signal);
        caught += seen;
        const int status = waitForChild(child, 120);
        const auto after = setContents(dir.path);
        EXPECT_EQ(strayEntries(dir.path), std::vector<std::string>{});
        keptEarlier += after == earlierSet;
        if (after != earlierSet) {
            EXPECT_EQ(after.at("out/config.ldm"), newSet.at("out/config.ldm"));
            EXPECT_EQ(after.at("out/config.qem"), newSet.at("out/config.qem"));
            EXPECT_EQ(after.at("out/map.svg"), newSet.at("out/map.svg"));
            for (const std::string& name : setFiles) EXPECT_NE(after.at(name), earlierSet.at(name)) << name;
        }
        EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
    }
    std::printf("signals sent while the files were written: %d of 10; earlier set kept: %d\n", caught, keptEarlier);
}

TEST(SignalRun, EveryEndingSignalDuringTheWritesRemovesTheTemporaryFilesAndEndsWithThatSignal) {
    // No core files from the signals whose default action dumps one.
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    const fs::path graph = generatedGraph(400);
    const std::vector<int> signals = {SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,      SIGPIPE, SIGVTALRM,
                                      SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGRTMIN + 2, SIGINT,  SIGTERM};
    for (const int signal : signals) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ScratchDirectory dir;
        ASSERT_EQ(runProgram(TRELK_BINARY, runArguments("3", graph.string()), dir.path, "").exitStatus, 0);
        const auto earlierSet = setContents(dir.path);
        // The report goes to standard output, a FIFO filled beforehand that
        // nobody reads: the run stops in that write, its four files complete
        // in their temporary files and not yet in place, whatever the load.
        const fs::path fifo = dir.path / "report";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const std::string filler(4096, 'x');
        while (write(held, filler.data(), filler.size()) > 0) {
        }
        std::vector<std::string> arguments = runArguments("40", graph.string());
        arguments[arguments.size() - 2] = "-";  // --json -
        ChildRun child;
        startChild(child, TRELK_BINARY, arguments, dir.path, fifo, dir.path / "stderr");
        const auto end = Clock::now() + std::chrono::seconds(120);
        std::size_t temporary = 0;
        while (temporary < 4 && Clock::now() < end && !childHasEnded(child)) {
            temporary = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(dir.path / "out")) {
                temporary += entry.path().filename().string().find(".trelk-") != std::string::npos &&
                             entry.path().filename().string().find("probe") == std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(temporary, 4u) << readTextFile(dir.path / "stderr");
        kill(child.pid, signal);
        const int status = waitForChild(child, 60);
        close(held);
        // SIGINT and SIGTERM end with their exit status, the others by their own default action.
        EXPECT_EQ(status, signal == SIGINT || signal == SIGTERM ? 128 + signal : 256 + signal)
            << readTextFile(dir.path / "stderr");
        EXPECT_EQ(strayEntries(dir.path), std::vector<std::string>{}) << "no temporary file may be left";
        EXPECT_EQ(setContents(dir.path), earlierSet);
    }
}

TEST(SignalRun, ASecondSignalInAnOptimisedSweepEndsTheWholeRun) {
    const fs::path graph = generatedGraph(900);
    ScratchDirectory dir;
    ChildRun child;
    startChild(child, TRELK_BINARY,
               {"--generators", "19:20", "--graph", graph.string(), "--output-dir", "out", "--optimise=600", "--quiet"},
               dir.path, dir.path / "stdout", "");
    ASSERT_TRUE(waitForShown(child, "optimising", 300)) << child.shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGINT);
    // The first signal stops the first count's optimiser; the count is
    // written and the next one reaches its own optimiser.
    const std::string interrupted = "Warning: the optimisation was interrupted";
    ASSERT_TRUE(waitForShown(child, interrupted, 60)) << child.shown;
    const std::size_t after = child.shown.find(interrupted);
    const auto end = Clock::now() + std::chrono::seconds(300);
    while (child.shown.find("optimising", after) == std::string::npos && Clock::now() < end && !childHasEnded(child)) {
        waitForShown(child, "\x01", 0.05);
    }
    ASSERT_NE(child.shown.find("optimising", after), std::string::npos) << child.shown;
    const auto signalled = Clock::now();
    kill(child.pid, SIGINT);
    const int status = waitForChild(child, 60);
    EXPECT_EQ(status, 130) << child.shown;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 10.0);
    EXPECT_NE(readTextFile(dir.path / "out/n19/results.txt"), "") << "the first count's files stay";
    EXPECT_FALSE(fs::exists(dir.path / "out/n20/results.txt"));
    if (fs::exists(dir.path / "out/n20")) {
        EXPECT_TRUE(fs::is_empty(dir.path / "out/n20"));
    }
}
