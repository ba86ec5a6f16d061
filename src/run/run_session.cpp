#include "run/run_session.h"

#include "io/output_set.h"

int SessionResult::exitStatus() const noexcept {
    if (failed()) return failure.status;
    return commitFailed ? exitFailure : exitOk;
}

namespace {

SessionResult claimFailure(std::size_t check, const std::string& problem) {
    SessionResult result;
    result.stop = SessionStop::claim;
    result.failedCheck = check;
    result.failure.kind = ErrorKind::invalidInput;
    result.failure.status = exitInvalidInput;
    result.failure.message = problem;
    return result;
}

}  // namespace

SessionResult claimSessionOutputs(const SessionClaim& claim, DirectoryLock& lock) {
    std::string problem = outputCheckProblem(claim.outputs, claim.inputs);
    if (!problem.empty()) return claimFailure(0, problem);
    for (std::size_t k = 0; k < claim.checks.size(); ++k) {
        problem = claim.checks[k]();
        if (!problem.empty()) return claimFailure(k + 1, problem);
    }
    if (claim.lockDirectory) {
        problem = lockOutputDirectory(*claim.lockDirectory, lock);
        if (!problem.empty()) return claimFailure(claim.checks.size() + 1, problem);
    }
    return {};
}

SessionResult runSessionWork(const SessionWork& work, std::ostream& err) {
    SessionResult result;
    RunContext context(work.callbacks);
    if (work.collectOutputs) beginOutputSet();
    try {
        if (work.run) work.run(context);
    } catch (const OutputsNotMade&) {
        result.stop = SessionStop::files;
        result.failure.kind = ErrorKind::failed;
        result.failure.status = exitFailure;
    } catch (...) {
        result.stop = SessionStop::work;
        result.error = std::current_exception();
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
    if (work.conclude) work.conclude(result);
    if (work.collectOutputs && !commitOutputSet(err)) result.commitFailed = true;
    return result;
}

SessionResult runSession(const SessionClaim& claim, DirectoryLock& lock, const SessionWork& work, std::ostream& err) {
    SessionResult claimed = claimSessionOutputs(claim, lock);
    if (claimed.failed()) return claimed;
    return runSessionWork(work, err);
}
