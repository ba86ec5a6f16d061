/*
 * Turns whatever stopped a run into one RunFailure with its kind, exit status and message. Stages
 * throw RunStop through stopRun or stopRunAboutTheCount. The handler that catches it calls
 * describeCurrentFailure, which finds the exception's type, words the message around the stage and
 * takes the exit status from errorKinds.
 */
#include "run/run_failure.h"

#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

#include "io/input_error.h"
#include "model/parallel.h"
#include "prep/queue_memory.h"
#include "run/run_types.h"

namespace {

// What would make a stage that ran out of memory fit, as "; ..." to end the
// message, or empty where no input of the run's own would help.
std::string memoryAdvice(RunStage stage) {
    if (stage == RunStage::readingGraph || stage == RunStage::buildingIndex || stage == RunStage::sortingLists) {
        // The index holds every row of the graph.
        return "; a graph with fewer rows (for example each source point keeping only its nearest targets) "
               "needs less memory";
    }
    if (stage == RunStage::buildingQueue || stage == RunStage::searching || stage == RunStage::optimising) {
        // The queue, the count tables and the optimiser grow with the candidate locations.
        return "; a boundary file with fewer candidate locations needs far less memory";
    }
    return "";
}

}  // namespace

void stopRun(int status, const std::string& message) {
    // Only the kind travels with the exception, not the number: a status of 7 becomes
    // ErrorKind::failed and ends with that kind's exit status.
    throw RunStop(status == exitInvalidInput ? ErrorKind::invalidInput : ErrorKind::failed, message);
}

void stopRunAboutTheCount(const std::string& message) { throw RunStop(ErrorKind::invalidInput, message, true); }

const ErrorKindEntry& errorKindEntry(ErrorKind kind) {
    for (const ErrorKindEntry& entry : errorKinds) {
        if (entry.kind == kind) return entry;
    }
    // A kind missing from the table gets its last row, so the row of ErrorKind::failed must stay
    // last.
    return errorKinds[std::size(errorKinds) - 1];
}

std::string quotedPath(const std::string& path) { return "\"" + printableText(path) + "\""; }

RunFailure describeCurrentFailure(RunStage stageNow) {
    const std::string stage = stageName(stageNow);
    RunFailure failure;
    try {
        // Rethrows the exception being handled so that the handlers below can sort it by type;
        // with none being handled, this would end the program. The first handler that fits wins,
        // so std::exception must come after the standard types derived from it.
        throw;
    } catch (const TrelkError& error) {
        failure.kind = error.kind();
        failure.message = error.what();
        // Only a RunStop carries this mark; for other errors it stays false.
        if (const auto* stop = dynamic_cast<const RunStop*>(&error)) failure.aboutTheCount = stop->aboutTheCount();
    } catch (const std::bad_alloc&) {
        failure.kind = ErrorKind::outOfMemory;
        failure.message = "out of memory while " + stage + memoryAdvice(stageNow);
    } catch (const std::invalid_argument& error) {
        // From this handler on kind keeps its default, ErrorKind::failed.
        failure.message = "cannot go on while " + stage + ": " + error.what();
    } catch (const std::length_error& error) {
        failure.message = "too large while " + stage + ": " + error.what() + memoryAdvice(stageNow);
    } catch (const std::system_error& error) {
        // Most often a thread that could not be started (a limit on threads or memory).
        std::string reason = error.code().message();
        // The reason follows a colon, so "Resource temporarily unavailable" starts in lower case
        // there.
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
            reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        // With number 3 and threads 8 the message reads "the system refused to start thread 3 of
        // 8"; any other system error reads "refused a request".
        const auto* thread = dynamic_cast<const ThreadNotStarted*>(&error);
        const std::string refused = thread == nullptr ? std::string("a request")
                                                      : "to start thread " + std::to_string(thread->number) + " of " +
                                                            std::to_string(thread->threads);
        failure.message = "the system refused " + refused + " while " + stage + ": " + reason +
                          (error.code() == std::errc::resource_unavailable_try_again
                               ? "; fewer threads (--threads 1) or a higher limit on processes may help"
                               : "");
    } catch (const std::exception& error) {
        failure.message = "cannot go on while " + stage + ": " + error.what();
    } catch (...) {
        failure.message = "cannot go on while " + stage + ": an unknown failure";
    }
    failure.status = errorKindEntry(failure.kind).exitStatus;
    return failure;
}
