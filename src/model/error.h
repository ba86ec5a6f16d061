// The one family of errors a run throws: each carries its kind and the exit status it ends the program with.
#pragma once

#include <exception>
#include <string>
#include <utility>

inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;        // an output was lost, or memory ran out
inline constexpr int exitInvalidInput = 2;   // answers or input files the run cannot work with
inline constexpr int exitInterrupted = 130;  // the run was asked to stop (128 + SIGINT)

// What went wrong, as far as a caller needs to tell failures apart: the
// command line by exit status, Python by exception class.
enum class ErrorKind {
    invalidInput,  // the input or the request cannot be used
    outOfMemory,   // the run would not fit in memory
    interrupted,   // the caller asked the run to stop
    failed,        // anything else: an output lost, a system refusal
};

// The exit status of each kind (invalidInput 2, interrupted 130, else 1).
constexpr int exitStatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::invalidInput: return exitInvalidInput;
        case ErrorKind::interrupted: return exitInterrupted;
        case ErrorKind::outOfMemory:
        case ErrorKind::failed: return exitFailure;
    }
    return exitFailure;
}

// The base of every error the stages throw. what() is the message without
// "Error: " and without the final full stop.
class TrelkError : public std::exception {
public:
    TrelkError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    ErrorKind kind() const noexcept { return kind_; }
    virtual int exitStatus() const noexcept { return exitStatusOf(kind_); }
    const char* what() const noexcept override { return message_.c_str(); }

protected:
    void setMessage(std::string message) { message_ = std::move(message); }

private:
    ErrorKind kind_;
    std::string message_;
};

// The run was asked to stop by its caller's stop flag.
class RunInterrupted : public TrelkError {
public:
    RunInterrupted() : TrelkError(ErrorKind::interrupted, "the run was interrupted") {}
};
