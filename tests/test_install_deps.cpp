// Drives tools/install_deps.sh with a stand-in package manager: it waits for
// another installation's lock, a few minutes at most, instead of failing at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string installScript = std::string(TRELK_SOURCE_DIR) + "/tools/install_deps.sh";

// A stand-in apt-get that logs its arguments and answers update as the case
// asks: "free", "held once" (the lock of the lists, then free) or "held"
// (always), or "offline" (fails for another reason).
const char* const fakeAptGet = R"script(#!/bin/bash
echo "apt-get $*" >> "$FAKE_LOG"
case "$*" in
  *update*)
    case "$FAKE_LOCK" in
      held|"held once")
        if [ "$FAKE_LOCK" = held ] || [ ! -e "$FAKE_LOG.locked" ]; then
          : > "$FAKE_LOG.locked"
          echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
          exit 100
        fi ;;
      offline) echo "E: Failed to fetch http://deb.example/dists/x/InRelease" >&2; exit 100 ;;
    esac ;;
esac
exit 0
)script";

}  // namespace

TEST(InstallDeps, WaitsForThePackageManagersLockAFewMinutesAtMost) {
    struct Case {
        const char* lock;
        const char* wait;  // TRELK_APT_LOCK_WAIT; empty: the default
        int exitStatus;
        std::vector<std::string> calls;
        bool waitedMessage;
    };
    const std::string update = "apt-get -o DPkg::Lock::Timeout=300 update -qq";
    const std::string install = "apt-get -o DPkg::Lock::Timeout=300 install -y -qq cmake g++";
    const Case cases[] = {
        {"free", "", 0, {update, install}, false},
        {"held once", "", 0, {update, update, install}, true},
        // The wait is counted in whole seconds, so a limit of 1 can be used up
        // by the first call; 3 leaves room for exactly one retry after 5 s.
        {"held",
         "3",
         1,
         {"apt-get -o DPkg::Lock::Timeout=3 update -qq", "apt-get -o DPkg::Lock::Timeout=3 update -qq"},
         true},
        {"offline", "", 1, {update}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        ScratchDirectory dir;
        // A PATH without cmake and g++ (so that they are missing), with a
        // stand-in apt-get and a sudo that runs its command as it is.
        const fs::path bin = dir.path / "bin";
        fs::create_directory(bin);
        writeTextFile(bin / "apt-get", fakeAptGet);
        writeTextFile(bin / "sudo", "#!/bin/bash\nexec \"$@\"\n");
        for (const char* tool : {"apt-get", "sudo"}) {
            fs::permissions(bin / tool, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
        for (const char* tool : {"id", "sleep"}) fs::create_symlink("/usr/bin/" + std::string(tool), bin / tool);
        const fs::path log = dir.path / "calls.log";
        std::vector<std::string> arguments = {"PATH=" + bin.string(), "FAKE_LOG=" + log.string(),
                                              "FAKE_LOCK=" + std::string(c.lock)};
        if (*c.wait != '\0') arguments.push_back("TRELK_APT_LOCK_WAIT=" + std::string(c.wait));
        arguments.insert(arguments.end(), {"/bin/bash", installScript});
        const ProgramRun run = runProgram("env", arguments, dir.path, "");
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        std::string expectedLog;
        for (const std::string& call : c.calls) expectedLog += call + "\n";
        const std::string calls = readTextFile(log);
        // The packages after cmake and g++ depend on what this machine has installed.
        EXPECT_EQ(calls.substr(0, expectedLog.size() - 1), expectedLog.substr(0, expectedLog.size() - 1)) << calls;
        EXPECT_EQ(run.out.find("Waiting for another package installation to finish...") != std::string::npos,
                  c.waitedMessage)
            << run.out;
        // A failure shows apt-get's own message.
        EXPECT_EQ(run.err.find("E: ") != std::string::npos, c.exitStatus != 0) << run.err;
    }
}
