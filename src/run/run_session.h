// The frame around every run, whatever its front end: the outputs checked and their directory locked before anything
// is read, the run's files collected and moved into place together when its work ends (removed when it fails), and a
// failure described as one value.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/directory_lock.h"
#include "io/output_file.h"
#include "run/output_checks.h"
#include "run/run_context.h"
#include "run/run_failure.h"

struct SessionResult;

// What a session must check before it reads anything.
struct SessionClaim {
    std::vector<NamedPath> outputs;  // checked against inputs and each other (checkOutputs)
    std::vector<NamedPath> inputs;
    // Further checks, in order, after those of the outputs: each throws
    // TrelkError with the problem (one sentence without "Error: ").
    std::vector<std::function<void()>> checks;
    // The directory locked for the session (empty: the working directory),
    // after the checks; none: no lock.
    std::optional<std::string> lockDirectory;
};

// What a session does between its claim and its commit.
struct SessionWork {
    std::shared_ptr<RunEvents> events;  // those of the work's context; nullptr: none are told
    // Reads, places and writes the run's files; throws where it cannot go on.
    std::function<void(RunContext&)> run;
    // Writes what follows the run's outcome (a report) into the same set of
    // files, whether the work finished or failed; may be empty.
    std::function<void(const SessionResult&)> conclude;
    // The files wait in the process's one output set and are moved into place
    // together. Off where several sessions may write at once (the Python
    // module's threads): each file is then moved into place when finished.
    bool collectOutputs = true;
};

// Where a session stopped.
enum class SessionStop {
    none,   // it ran to its end
    claim,  // a check of the outputs or the lock failed; nothing was read
    work,   // the work threw; failure describes it
    files,  // the work threw OutputsLost; its lines are on err
};

struct SessionResult {
    SessionStop stop = SessionStop::none;
    // With SessionStop::claim: 0 for the outputs, k for the k-th further
    // check, checks.size() + 1 for the lock.
    std::size_t failedCheck = 0;
    RunFailure failure;                 // with a stop: its kind, exit status and message
    std::exception_ptr error;           // with SessionStop::work: what the work threw
    bool commitFailed = false;          // a file could not be moved into place (told on err)
    StageClock stages;                  // the work's stages, when it ran
    std::vector<std::string> warnings;  // the work's warnings, in order

    bool failed() const noexcept { return stop != SessionStop::none; }
    // The exit status the session ends with.
    int exitStatus() const noexcept;
};

// The claim alone: the outputs checked, the further checks, the lock taken
// into lock (held while it lives). A failure is invalid input.
SessionResult claimSessionOutputs(const SessionClaim& claim, DirectoryLock& lock);

// The work in a context of its own, then its conclusion, its files committed
// or, when it failed, discarded before the conclusion's files are collected.
// Files lost by the work (OutputsLost) or by the commit are told on err
// (writeLostOutputs), the only place a session writes there.
SessionResult runSessionWork(const SessionWork& work, std::ostream& err);

// The claim, then, when it holds, the work.
SessionResult runSession(const SessionClaim& claim, DirectoryLock& lock, const SessionWork& work, std::ostream& err);
