/*
 * Takes a session through a fixed order: claim, work, conclusion, commit. runSession returns at a
 * failed claim, before any work starts. runSessionWork turns what the work throws into a
 * SessionResult, which the conclusion receives before the files are committed.
 */
#include "run/run_session.h"

#include "io/output_set.h"

int SessionResult::exitStatus() const noexcept {
    if (failed()) return failure.status;
    return commitFailed ? exitFailure : exitOk;
}

namespace {

SessionResult claimFailure(std::size_t check, const TrelkError& error) {
    SessionResult result;
    result.stop = SessionStop::claim;
    result.failedCheck = check;
    result.failure.kind = error.kind();
    result.failure.status = errorKindEntry(error.kind()).exitStatus;
    result.failure.message = error.what();
    return result;
}

}  // namespace

SessionResult claimSessionOutputs(const SessionClaim& claim, DirectoryLock& lock) {
    // Raised before each further step, so at a throw it numbers the one that failed: with two
    // further checks, 0 is the outputs, 1 and 2 the checks and 3 the lock.
    std::size_t check = 0;
    try {
        checkOutputs(claim.outputs, claim.inputs);
        for (const auto& further : claim.checks) {
            ++check;
            further();
        }
        ++check;
        if (claim.lockDirectory) lockOutputs(*claim.lockDirectory, lock);
    } catch (const TrelkError& error) {
        return claimFailure(check, error);
    }
    return {};
}

SessionResult runSessionWork(const SessionWork& work, std::ostream& err) {
    SessionResult result;
    // Declared before the context, which keeps a pointer to it when the work brings no events.
    RunEvents unheard;
    RunContext context(work.events != nullptr ? *work.events : unheard);
    if (work.collectOutputs) beginOutputSet();
    try {
        if (work.run) work.run(context);
    } catch (const OutputsLost& lost) {
        // This handler must come before the general one; it leaves error empty, since the lines on
        // err already tell the loss.
        writeLostOutputs(err, lost);
        result.stop = SessionStop::files;
        result.failure.kind = ErrorKind::failed;
        result.failure.status = exitFailure;
    } catch (...) {
        result.stop = SessionStop::work;
        result.error = std::current_exception();
        // The context lives outside the try block so that its current stage can still be read
        // here.
        result.failure = describeCurrentFailure(context.stages.current);
    }
    result.stages = context.stages;
    result.warnings = context.warnings;
    // A run that failed writes none of its files, only its conclusion's.
    if (result.failed() && work.collectOutputs) {
        discardOutputSet();
        if (!work.conclude) return result;
        beginOutputSet();
    }
    // The result is complete here but for commitFailed, which is not known until the commit below.
    if (work.conclude) work.conclude(result);
    if (!work.collectOutputs) return result;
    try {
        commitOutputSet();
    } catch (const OutputsLost& lost) {
        writeLostOutputs(err, lost);
        // stop is left as it is, so failed() does not show a lost commit, but exitStatus() does.
        result.commitFailed = true;
    }
    return result;
}

SessionResult runSession(const SessionClaim& claim, DirectoryLock& lock, const SessionWork& work, std::ostream& err) {
    SessionResult claimed = claimSessionOutputs(claim, lock);
    if (claimed.failed()) return claimed;
    return runSessionWork(work, err);
}
