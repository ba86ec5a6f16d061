// trelk: recommends where to place N sensors on a grid so that their coverage
// neighbourhoods overlap as little as possible. Without arguments it asks its
// questions on the console, runs the computation and waits for Enter before it
// exits; with arguments it takes the same values from the command line and
// runs without prompts (batch mode).
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "driver/batch_run.h"
#include "driver/dialogue.h"
#include "driver/failure_text.h"
#include "driver/run_stages.h"
#include "driver/signal_handling.h"
#include "io/directory_lock.h"
#include "io/progress_line.h"
#include "run/run_session.h"

namespace {

int runDialogue() {
    // On a screen every rewrite of the progress line shows; in a file or pipe
    // only a new value adds anything.
    if (::isatty(STDOUT_FILENO) == 0) setProgressStyle(std::cout, ProgressStyle::eachValueOnce);
    writeBanner(std::cout);
    RunRequest request;
    if (!askRunRequest(std::cin, std::cout, std::cerr, request)) return exitInvalidInput;
    // The three files go into the working directory; none may be an input or
    // something other than a file, and no other run may be writing there.
    SessionClaim claim;
    claim.outputs = runOutputs("", "", "");
    claim.inputs = {{"graph file", request.graphPath},
                    {"boundary file", request.placement.boundaryGiven ? request.placement.boundaryPath : ""}};
    claim.lockDirectory = "";
    const RunConsole console = dialogueConsole(std::cout, std::cerr);
    RunOutcome outcome;
    DirectoryLock lock;
    const SessionResult session = runSession(claim, lock, placementWork(request, console, outcome), std::cerr);
    if (session.stop == SessionStop::claim) {
        writeFailure(std::cerr, session.failure);
        return session.exitStatus();
    }
    closeOutcome(outcome, session, console);
    if (!outcome.finished) return outcome.exitStatus;
    if (session.commitFailed) outcome.exitStatus = exitFailure;
    lock.release();
    std::cout << "Press Enter to exit..." << std::flush;
    if (!std::cout) {
        writeFailure(std::cerr, "the summary could not be written to standard output");
        return exitFailure;
    }
    std::cin.get();
    return outcome.exitStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Signals end the process only after removing its temporary files; a
    // closed pipe on standard output is reported like any failed write
    // instead of ending the process silently.
    installSignalHandling();
    // Failures inside a run end with their own message; this catches the rest,
    // so that nothing ends the process with an abort.
    try {
        if (argc <= 1) return runDialogue();
        return runBatch(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                        ::isatty(STDERR_FILENO) != 0);
    } catch (const std::exception& error) {
        writeFailure(std::cerr, error.what());
    } catch (...) {
        writeFailure(std::cerr, "an unknown failure ended the run");
    }
    return exitFailure;
}
