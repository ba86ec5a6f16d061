// Which files may be loaded as a shared library: the built plugin may; a FIFO, a directory, a file cut short, text, a file others can change may not.
#include "io/trusted_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const fs::path builtPlugin = fs::path(TRELK_BINARY).parent_path() / "trelk_geo.so";

// The reason openTrustedLibrary gives for path; empty when it opens, and then closes it.
std::string problemOf(const fs::path& path) {
    TrustedLibraryFile file = openTrustedLibrary(path.string());
    EXPECT_EQ(file.descriptor >= 0, file.problem.empty()) << path;
    closeTrustedLibrary(file);
    return file.problem;
}

}  // namespace

TEST(TrustedLibrary, TheBuiltPluginOpensAndEveryOtherKindOfFileIsRefusedWithItsReason) {
    ASSERT_EQ(problemOf(builtPlugin), "");
    ScratchDirectory dir;
    const std::string plugin = readTextFile(builtPlugin);
    const std::string cutShort = "it is not a whole shared library for this machine (cut short, or of another kind)";

    writeTextFile(dir.path / "half.so", plugin.substr(0, plugin.size() / 2));
    writeTextFile(dir.path / "header-only.so", plugin.substr(0, 64));
    writeTextFile(dir.path / "text.so", "not a library\n");
    writeTextFile(dir.path / "empty.so", "");
    ASSERT_EQ(::mkfifo((dir.path / "fifo.so").c_str(), 0600), 0);
    fs::create_directory(dir.path / "directory.so");
    fs::copy_file(builtPlugin, dir.path / "shared.so");
    fs::permissions(dir.path / "shared.so", fs::perms::others_write, fs::perm_options::add);

    const struct {
        const char* file;
        std::string problem;
    } cases[] = {
        {"half.so", cutShort},
        {"header-only.so", cutShort},
        {"text.so", cutShort},
        {"empty.so", cutShort},
        {"fifo.so", "it is not a regular file"},  // and the open does not wait for a writer
        {"directory.so", "it is not a regular file"},
        {"shared.so", "it is writable by every user"},
        {"missing.so", "No such file or directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(problemOf(dir.path / c.file), c.problem) << c.file;
}

TEST(TrustedLibrary, AFileOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    ScratchDirectory dir;
    fs::copy_file(builtPlugin, dir.path / "theirs.so");
    ASSERT_EQ(::chown((dir.path / "theirs.so").c_str(), 65534, 65534), 0);
    EXPECT_EQ(problemOf(dir.path / "theirs.so"), "it is owned by another user");
}
