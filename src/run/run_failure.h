// Why a run stopped: the stops the stages throw, the table of error kinds, and the one message and exit status each gives.
#pragma once

#include <exception>
#include <string>

#include "model/error.h"
#include "model/run_stage.h"

// Thrown by a stage where the run cannot go on.
class RunStop : public TrelkError {
public:
    RunStop(ErrorKind kind, const std::string& message, bool aboutTheCount = false)
        : TrelkError(kind, message), aboutTheCount_(aboutTheCount) {}
    // The number of generators is the problem.
    bool aboutTheCount() const noexcept { return aboutTheCount_; }

private:
    bool aboutTheCount_;
};

// Throws RunStop: status 2 is invalid input, any other a failure.
[[noreturn]] void stopRun(int status, const std::string& message);

// Throws RunStop about the number of generators (invalid input).
[[noreturn]] void stopRunAboutTheCount(const std::string& message);

// How each kind of error reaches the user: the command line's exit status
// and the name of the exception Python raises for it (trelk.InputError,
// trelk.TrelkError, or the built-in MemoryError and KeyboardInterrupt).
struct ErrorKindEntry {
    ErrorKind kind;
    int exitStatus;
    const char* pythonException;
};

inline constexpr ErrorKindEntry errorKinds[] = {
    {ErrorKind::invalidInput, exitStatusOf(ErrorKind::invalidInput), "InputError"},
    {ErrorKind::outOfMemory, exitStatusOf(ErrorKind::outOfMemory), "MemoryError"},
    {ErrorKind::interrupted, exitStatusOf(ErrorKind::interrupted), "KeyboardInterrupt"},
    {ErrorKind::failed, exitStatusOf(ErrorKind::failed), "TrelkError"},
};

const ErrorKindEntry& errorKindEntry(ErrorKind kind);

struct RunFailure {
    ErrorKind kind = ErrorKind::failed;
    int status = exitFailure;
    std::string message;  // without "Error: " and the final full stop
    bool aboutTheCount = false;
};

// Describes the exception being handled (call inside a catch block); stage
// is where the run was. Every exception gives a failure.
RunFailure describeCurrentFailure(RunStage stage);

// The path in double quotes, its control characters escaped.
std::string quotedPath(const std::string& path);
