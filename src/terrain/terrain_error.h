// The error of the terrain stages: input they cannot work with, told in one sentence that names the file.
#pragma once

#include <string>
#include <utility>

#include "model/error.h"

// Thrown by the terrain readers and builders; the front end writes
// "Error: " and the message and ends with the kind's exit status (2 for
// input it cannot work with).
struct TerrainError : TrelkError {
    explicit TerrainError(std::string text) : TrelkError(ErrorKind::invalidInput, text), message(std::move(text)) {}
    // Of another kind: a model that would not fit in memory (exit status 1).
    TerrainError(ErrorKind kind, std::string text) : TrelkError(kind, text), message(std::move(text)) {}
    std::string message;  // one sentence without "Error: " and without the final full stop
};
