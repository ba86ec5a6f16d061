// What a run reports: the placement chosen from the search's records, and what the optimiser found.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/records.h"
#include "search/search_history.h"

struct RunReport {
    double maxOverlap = 0.0;
    std::int64_t processingMilliseconds = 0;
    double meanOverlap = 0.0;
    PointList locations;
    std::vector<std::string> warnings;  // the run's warnings about this placement, in order
};

struct OptimisationReport {
    RunReport literal;        // the search's own answer
    double lowerBound = 0.0;  // proven: no placement has a smaller largest overlap
    bool provenOptimal = false;
    // The count sum (so the mean overlap) is proven smallest among the
    // placements within the largest overlap found.
    bool sumProvenOptimal = false;
    // Proven: no placement within the largest overlap found has a smaller
    // mean overlap (the mean overlap itself when sumProvenOptimal).
    double meanLowerBound = 0.0;
    std::string stoppedBy;  // "proof", "work budget", "time limit" or "interrupted"
    double seconds = 0.0;
    // Whether the search's placement was one the optimiser could start from;
    // only then is the optimised placement never worse than it.
    bool literalComparable = true;
    std::string notComparableReason;  // why not; empty when comparable
    // The optimiser's own figures: counts of common covered points behind the
    // overlaps, its candidate locations and when it reached its answers.
    std::uint32_t maximumCount = 0;
    std::uint64_t countSum = 0;
    std::uint32_t lowerBoundCount = 0;
    std::uint64_t sumLowerBound = 0;  // meanLowerBound as a count sum
    std::uint64_t candidates = 0;
    double secondsToBestMaximum = 0.0;
    double secondsToProof = -1.0;  // -1 when the bound never met the answer
    // What the request's branch runner threw, when it did: the optimiser
    // then stopped ("interrupted") with its best placement and no bound from
    // the failed search. The front end that lent the runner raises it.
    std::exception_ptr branchRunnerFailure;
    bool interrupted() const { return stoppedBy == interruptedStop; }
    // Whether the search ran: a search always reports its N >= 2 locations;
    // when it was left out, literal holds none and its figures mean nothing.
    bool searched() const { return !literal.locations.empty(); }
    static constexpr const char* interruptedStop = "interrupted";
};

// Overlaps and locations of the last accepted record (the second-to-last one),
// time of the last record. A history of one record reports that record; an
// empty history reports nothing.
std::optional<RunReport> selectRunReport(const SearchHistory& history);

// Prints the summary to out, then writes it to "results.txt" in directory
// (empty: the working directory). Returns the report (its locations feed the
// matrix files); fileWritten tells whether the file was written in full.
// A lost file is told on err (writeLostOutputs).
std::optional<RunReport> reportRunSummary(const SearchHistory& history, std::ostream& out, std::ostream& err,
                                          bool& fileWritten, const std::string& directory = "");
