#include "io/progress_line.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

int styleSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

void writeProgress(std::ostream& out, const char* label, double shownValue) {
    if (shownValue != std::floor(shownValue)) return;
    out << label << shownValue << '%' << std::flush;
}

void setProgressStyle(std::ostream& out, ProgressStyle style) { out.iword(styleSlot()) = static_cast<long>(style); }

ProgressStyle progressStyle(std::ostream& out) { return static_cast<ProgressStyle>(out.iword(styleSlot())); }

const char* progressLabel(RunStage stage, const char* detail) {
    if (stage == RunStage::buildingQueue) {
        const bool boundary = detail != nullptr && std::strcmp(detail, queueOfBoundaryPoints) == 0;
        return boundary ? pairQueueBoundaryLabel : pairQueueLabel;
    }
    if (stage == RunStage::searching) return searchLabel;
    return nullptr;
}

ConsoleText::ConsoleText(std::ostream& out)
    : out_(out), style_(progressStyle(out)), lastFlush_(std::chrono::steady_clock::now()) {}

void ConsoleText::notice(RunNotice notice) {
    label_ = nullptr;  // each notice comes before a line of its own
    switch (notice) {
        case RunNotice::readingFiles: out_ << readingFilesNotice << std::endl; break;
        case RunNotice::readingGraph: out_ << readingGraphNotice << std::endl; break;
        case RunNotice::searchStarting: out_ << std::endl << searchStartNotice << std::endl; break;
    }
}

void ConsoleText::progress(RunStage stage, double shownValue, const char* detail) {
    const char* label = progressLabel(stage, detail);
    if (label == nullptr) return;
    if (label != label_) {
        // A new line: its texts are made once, and its first value is new.
        label_ = label;
        anyShown_ = false;
        for (std::size_t value = 0; value < texts_.size(); ++value) {
            std::ostringstream text;
            text << label << static_cast<double>(value) << '%';
            texts_[value] = text.str();
        }
        lastFlush_ = std::chrono::steady_clock::now();
    }
    if (style_ == ProgressStyle::eachValueOnce) {
        // Only a new value is shown; the same text again would change nothing.
        if (anyShown_ && shownValue == lastShown_) return;
        anyShown_ = true;
        lastShown_ = shownValue;
    }
    if (shownValue >= 0.0 && shownValue <= 100.0 && !std::signbit(shownValue)) {
        out_ << texts_[static_cast<std::size_t>(shownValue)];
    } else {
        out_ << label << shownValue << '%';
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ >= progressFlushInterval) {
        out_.flush();
        lastFlush_ = now;
    }
}
