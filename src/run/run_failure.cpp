#include "run/run_failure.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "io/input_error.h"
#include "prep/queue_memory.h"
#include "run/run_types.h"

namespace {

// What would make a stage that ran out of memory fit, as "; ..." to end the
// message, or empty where no input of the run's own would help.
std::string memoryAdvice(const std::string& stage) {
    if (stage == "reading the graph file" || stage == "building the adjacency index" ||
        stage == "sorting the neighbour lists") {
        // The index holds every row of the graph.
        return "; a graph with fewer rows (for example each source point keeping only its nearest targets) "
               "needs less memory";
    }
    if (stage == "building the candidate pair queue" || stage == "searching for a placement" ||
        stage == "optimising the placement") {
        // The queue, the count tables and the optimiser grow with the candidate locations.
        return "; a boundary file with fewer candidate locations needs far less memory";
    }
    return "";
}

}  // namespace

void stopRun(int status, const std::string& message) { throw RunStop{status, message}; }

std::string quotedPath(const std::string& path) { return "\"" + printableText(path) + "\""; }

RunFailure describeCurrentFailure(const char* stage) {
    RunFailure failure;
    failure.status = exitFailure;
    try {
        throw;
    } catch (const RunStop& stop) {
        failure.status = stop.status;
        failure.message = stop.message;
        failure.aboutTheCount = stop.aboutTheCount;
    } catch (const InputError& error) {
        failure.status = exitInvalidInput;
        failure.message = describeInputError(error);
    } catch (const std::bad_alloc&) {
        failure.message = std::string("out of memory while ") + stage + memoryAdvice(stage);
    } catch (const QueueTooLarge& tooLarge) {
        failure.message = "this run, with its candidate pair queue for " + std::to_string(tooLarge.locations) +
                          " candidate locations, would need about " + describeBytes(tooLarge.neededBytes) +
                          ", more than this machine's " + describeBytes(tooLarge.availableBytes) +
                          " of memory; a boundary file with fewer candidate locations needs far less";
    } catch (const std::invalid_argument& error) {
        failure.message = std::string("cannot go on while ") + stage + ": " + error.what();
    } catch (const std::length_error& error) {
        failure.message = std::string("too large while ") + stage + ": " + error.what() + memoryAdvice(stage);
    } catch (const std::system_error& error) {
        // Most often a thread that could not be started (a limit on threads or memory).
        std::string reason = error.code().message();
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        failure.message = std::string("the system refused a request while ") + stage + ": " + reason +
                          (error.code() == std::errc::resource_unavailable_try_again
                               ? "; fewer threads (--threads 1) or a higher limit on processes may help"
                               : "");
    } catch (const std::exception& error) {
        failure.message = std::string("cannot go on while ") + stage + ": " + error.what();
    } catch (...) {
        failure.message = std::string("cannot go on while ") + stage + ": an unknown failure";
    }
    return failure;
}
