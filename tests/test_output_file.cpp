// Output files: replaced whole on success, left as they were when a write fails.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "io/output_file.h"
#include "io/output_set.h"
#include "support/lost_outputs.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The file object lives inside the lambda, so opening, writing and finishing all happen under one
// writesAll call. The result is that call's verdict: the tests read false as a failed write and
// look in err for the message that goes with it.
bool writeWhole(const std::string& path, const std::string& text, std::ostream& err) {
    return writesAll(err, [&] {
        OutputFile file;
        openOutputFile(file, path);
        file.stream << text;
        finishOutputFile(file);
    });
}

// Counts direct entries without descending, so a subdirectory counts as one. A default-constructed
// iterator is the end of the range.
std::size_t entriesIn(const fs::path& directory) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// Lowers the file size limit for the scope, with SIGXFSZ ignored so that a
// write past it fails instead of ending the process.
struct FileSizeLimit {
    // Holds the soft and the hard limit as they were, so the destructor can put both back.
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // The signal is ignored before the limit drops. In the other order a write in between
        // could end the test process.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // The hard limit stays as it is, because a process without privileges may raise its soft
        // limit again only up to the hard one.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit goes back up first and the handler second, so the low limit is never in force
        // together with the signal's earlier action.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

}  // namespace

TEST(output_file, ReplacesAnExistingFileWholeAndKeepsItsMode) {
    ScratchDirectory dir;
    const fs::path path = dir.path / "results.txt";
    // The old text is far longer than the new one, so an overwrite in place without truncation
    // would leave x's behind and show in the comparison.
    writeTextFile(path, std::string(5000, 'x'));
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that does not carry the mode over is noticed.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ostringstream err;
    EXPECT_TRUE(writeWhole(path.string(), "short\n", err));
    EXPECT_EQ(readTextFile(path), "short\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(entriesIn(dir.path), 1u) << "no temporary file may be left behind";
}

TEST(output_file, AFailedWriteLeavesTheEarlierFileIntact) {
    ScratchDirectory dir;
    const fs::path path = dir.path / "config.ldm";
    writeTextFile(path, "earlier run\n");
    std::ostringstream err;
    bool written = true;
    {
        // The limit holds for the whole process, so the inner scope ends it before the checks,
        // whose own output might go to a file. 100000 bytes against 64 cannot fit.
        const FileSizeLimit limit(64);
        written = writeWhole(path.string(), std::string(100000, 'y'), err);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(err.str(), "Error writing file " + path.string() + "\nError: file too large\n");
    EXPECT_EQ(readTextFile(path), "earlier run\n");
    EXPECT_EQ(entriesIn(dir.path), 1u) << "the temporary file must be removed";
}

TEST(output_file, ReplacesLinksInsteadOfWritingThroughThemAndRefusesWhatIsNoFile) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "real.txt", "old\n");
    fs::create_symlink("real.txt", dir.path / "link.txt");
    std::ostringstream err;
    EXPECT_TRUE(writeWhole((dir.path / "link.txt").string(), "new\n", err));
    EXPECT_FALSE(fs::is_symlink(dir.path / "link.txt")) << "the link itself is replaced";
    EXPECT_EQ(readTextFile(dir.path / "link.txt"), "new\n");
    EXPECT_EQ(readTextFile(dir.path / "real.txt"), "old\n") << "nothing is written through the link";

    // A dangling link is replaced too; its target is never created.
    fs::create_symlink("nowhere/target.txt", dir.path / "dangling.txt");
    EXPECT_TRUE(writeWhole((dir.path / "dangling.txt").string(), "new\n", err));
    EXPECT_FALSE(fs::is_symlink(dir.path / "dangling.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    EXPECT_EQ(err.str(), "");

    // A device, or a link to one, and a directory are refused before anything is written.
    for (const std::string& path : {std::string("/dev/full"), (dir.path / "full.txt").string()}) {
        // Made anew in both rounds, though the first one names the device directly, and removed at
        // the end of each, since creating a link that exists would throw.
        fs::create_symlink("/dev/full", dir.path / "full.txt");
        std::ostringstream deviceErr;
        // A write to /dev/full fails for lack of space. The message about opening, not writing,
        // shows that the refusal came earlier.
        EXPECT_FALSE(writeWhole(path, std::string(100000, 'z'), deviceErr));
        EXPECT_EQ(deviceErr.str(), "Error opening file " + path + "\nError: is " +
                                       (path == "/dev/full" ? "" : "a link to ") +
                                       "a device, pipe or socket, not a regular file\n");
        fs::remove(dir.path / "full.txt");
    }
    fs::create_directory(dir.path / "results.txt");
    std::ostringstream dirErr;
    EXPECT_FALSE(writeWhole((dir.path / "results.txt").string(), "x", dirErr));
    EXPECT_EQ(dirErr.str(), "Error opening file " + (dir.path / "results.txt").string() + "\nError: is a directory\n");
    // The four are real.txt, the two former links and the directory results.txt.
    EXPECT_EQ(entriesIn(dir.path), 4u) << "no temporary file may be left behind";
}

TEST(output_file, NewFilesGetTheUsualModeAndMissingDirectoriesFailToOpen) {
    ScratchDirectory dir;
    const fs::path path = dir.path / "config.qem";
    std::ostringstream err;
    EXPECT_TRUE(writeWhole(path.string(), "001\n", err));
    EXPECT_EQ(readTextFile(path), "001\n");
    // The mask can be read only by setting it, so the second call puts it back at once. With 022
    // the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(path).permissions() & fs::perms::all), 0666 & ~mask);

    const std::string missing = (dir.path / "no" / "such" / "dir.txt").string();
    EXPECT_FALSE(writeWhole(missing, "x", err));
    EXPECT_NE(err.str().find("Error opening file " + missing + "\n"), std::string::npos);
}

// A file whose place turns into a directory after it was opened cannot be
// moved there: alone, and in a set whose other files still reach their place.
TEST(output_file, AMoveThatFailsIsToldForEachFileAndSparesTheOthers) {
    ScratchDirectory dir;
    const fs::path blocked = dir.path / "config.ldm";
    const fs::path fine = dir.path / "results.txt";
    const std::string blockedLines =
        "Error writing file " + blocked.string() + "\nError: it could not be replaced: is a directory\n";
    const auto writeBlocked = [&] {
        OutputFile file;
        openOutputFile(file, blocked.string());
        file.stream << "lost\n";
        // The directory appears between opening and finishing, so the check at opening passes and
        // the move is the step that fails.
        fs::create_directory(blocked);
        finishOutputFile(file);
    };

    std::ostringstream alone;
    EXPECT_FALSE(writesAll(alone, writeBlocked));
    EXPECT_EQ(alone.str(), blockedLines);
    // Without this the second use of writeBlocked would already be refused at opening.
    fs::remove(blocked);

    beginOutputSet();
    std::ostringstream inSet;
    EXPECT_TRUE(writesAll(inSet, writeBlocked)) << "a file of a set is moved at the commit";
    EXPECT_TRUE(writeWhole(fine.string(), "kept\n", inSet));
    EXPECT_FALSE(writesAll(inSet, [] { commitOutputSet(); }));
    EXPECT_EQ(inSet.str(), blockedLines);
    // A failed commit ends the set too. Otherwise later tests in this process would have their
    // files held back for a commit.
    EXPECT_FALSE(outputSetActive());
    EXPECT_EQ(readTextFile(fine), "kept\n");
    EXPECT_TRUE(fs::is_empty(blocked));
    EXPECT_EQ(entriesIn(dir.path), 2u) << "no temporary file may be left behind";
}
