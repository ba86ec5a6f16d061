// Why a run stopped: the stops the stages throw, and the one message and exit status each gives.
#pragma once

#include <exception>
#include <string>

// Thrown by a stage where the run cannot go on.
struct RunStop {
    int status;
    std::string message;
    bool aboutTheCount = false;  // the number of generators is the problem
};

[[noreturn]] void stopRun(int status, const std::string& message);

// Thrown when a run ended early because its caller's stop flag was set.
struct RunInterrupted {};

struct RunFailure {
    int status = 1;
    std::string message;  // without "Error: " and the final full stop
    bool aboutTheCount = false;
};

// Describes the exception being handled (call inside a catch block); stage
// names where the run was. Every exception gives a failure (status 1 unless
// the stop or the input error says otherwise).
RunFailure describeCurrentFailure(const char* stage);

// The path in double quotes, its control characters escaped.
std::string quotedPath(const std::string& path);
