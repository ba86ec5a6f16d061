// The machine-readable report of a batch run, as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/records.h"

// The search's own answer and what the optimiser proved, when it ran.
struct OptimisationJson {
    double literalMaximumOverlap = 0.0;
    double literalMeanOverlap = 0.0;
    PointList literalLocations;
    std::vector<std::string> literalWarnings;        // the warnings about the search's placement
    bool literalSearched = true;                     // false: the search was left out; literal is written as null
    bool literalComparable = true;                   // the optimiser could start from the search's placement
    std::optional<std::string> notComparableReason;  // why not, when it could not
    double lowerBound = 0.0;
    bool provenOptimal = false;
    std::string stoppedBy;  // "proof", "work budget" or "time limit"
    double seconds = 0.0;
    bool sumProvenOptimal = false;  // the mean overlap is the smallest within the largest overlap found
    double meanLowerBound = 0.0;    // no placement within the largest overlap found has a smaller mean overlap
};

// Every value a script may want; what a failed run never reached stays empty
// and is written as null.
struct RunJson {
    std::string version;
    std::int32_t generators = 0;
    std::string graph;
    std::optional<std::string> boundary;
    std::optional<std::uint64_t> sourcePoints;
    std::optional<std::uint64_t> neighbourhoodSize;
    std::optional<double> maximumOverlap;
    std::optional<double> meanOverlap;
    std::optional<std::uint64_t> coveredPoints;  // points in the union of the sensors' coverage neighbourhoods
    std::optional<double> coveredFraction;       // coveredPoints over every point of the graph
    std::optional<std::int64_t> processingTimeMs;
    PointList locations;                // in sensor order; their ids are 001, 002, ...
    std::vector<std::string> warnings;  // about the input and the placement written
    std::optional<std::string> resultsFile, ldmFile, qemFile, mapFile;
    std::optional<OptimisationJson> optimisation;
    int exitStatus = 0;
    std::optional<std::string> error;
};

// The report as indented JSON text, ending with a line end. Numbers keep full
// double precision; texts that are not valid UTF-8 have the bad bytes replaced.
std::string jsonReportText(const RunJson& report);

// Writes the report to path like the other outputs (complete or not at all).
// Throws OutputsLost (io/output_file.h) when it cannot be written.
void write_json_report(const std::string& path, const RunJson& report);

// A list of reports, one per run of a sweep, as indented JSON text.
std::string jsonReportListText(const std::vector<RunJson>& reports);

// Writes the list like write_json_report.
void write_json_report_list(const std::string& path, const std::vector<RunJson>& reports);
