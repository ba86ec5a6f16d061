// A one-line status on a terminal: the stage, its percentage and the time since the start.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

// Drawn on out (standard error in batch mode) only when enabled, rewritten in
// place at most once per redrawInterval, and cleared before any other text.
struct StatusLine {
    std::ostream* out = nullptr;
    bool enabled = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn{};
    bool drawn = false;  // a status is on the screen now
    std::string stage;
    double percent = -1.0;  // below 0: the stage shows no percentage
};

inline constexpr std::chrono::milliseconds statusRedrawInterval{100};

StatusLine startStatusLine(std::ostream& out, bool enabled);

// A new stage, without a percentage until one is reported.
void statusStage(StatusLine& status, const std::string& stage);

// A new percentage of the current stage.
void statusPercent(StatusLine& status, double percent);

// "<stage> 42% 3.1 s": what the line shows.
std::string statusText(const std::string& stage, double percent, double seconds);

// Removes the status from the screen so that a message can be written.
void clearStatusLine(StatusLine& status);
