/*
 * Fills a RunJson from the figures a run has gathered, leaving out each part it did not reach.
 * Null pointers and a zero count of source points mark those parts, so a run that stopped early
 * still gets a report. With an optimisation, the warnings pass through reportedWarnings first.
 */
#include "run/run_json.h"

#include <algorithm>

#include "model/version.h"

namespace {

// Drops the warnings that the optimisation's literal part already lists and keeps the order of the
// rest: from A, B, C with B listed there, A and C remain. The match is by text, so every copy of a
// listed text goes.
std::vector<std::string> reportedWarnings(const std::vector<std::string>& all, const OptimisationReport* optimisation) {
    if (optimisation == nullptr) return all;
    const std::vector<std::string>& aboutSearch = optimisation->literal.warnings;
    std::vector<std::string> reported;
    for (const std::string& warning : all) {
        if (std::find(aboutSearch.begin(), aboutSearch.end(), warning) == aboutSearch.end())
            reported.push_back(warning);
    }
    return reported;
}

}  // namespace

double coveredFraction(std::uint64_t covered, std::uint64_t all) {
    // Without the test, 0 / 0 would give NaN, which JSON cannot express. The casts avoid integer
    // division: 30 of 40 gives 0.75, not 0.
    return all == 0 ? 0.0 : static_cast<double>(covered) / static_cast<double>(all);
}

RunJson placementJson(const PlacementFigures& figures) {
    RunJson json;
    json.version = trelkVersion;
    json.generators = figures.generators;
    json.graph = figures.graph;
    json.boundary = figures.boundary;
    // With no graph read, the neighbourhood size is left out too, even if one was given.
    if (figures.sourcePoints > 0) {
        json.sourcePoints = figures.sourcePoints;
        json.neighbourhoodSize = figures.neighbourhoodSize;
    }
    if (figures.report != nullptr) {
        json.maximumOverlap = figures.report->maxOverlap;
        json.meanOverlap = figures.report->meanOverlap;
        json.processingTimeMs = figures.report->processingMilliseconds;
        json.locations = figures.report->locations;
        json.coveredPoints = figures.coveredPoints;
        json.coveredFraction = coveredFraction(figures.coveredPoints, figures.graphPoints);
    }
    if (figures.optimisation != nullptr) {
        const OptimisationReport& o = *figures.optimisation;
        OptimisationJson optimisation;
        optimisation.literalMaximumOverlap = o.literal.maxOverlap;
        optimisation.literalMeanOverlap = o.literal.meanOverlap;
        optimisation.literalLocations = o.literal.locations;
        optimisation.literalWarnings = o.literal.warnings;
        // Tells a reader whether the literal figures above mean anything; they do not when the
        // search was left out.
        optimisation.literalSearched = o.searched();
        optimisation.literalComparable = o.literalComparable;
        if (!o.literalComparable) optimisation.notComparableReason = o.notComparableReason;
        optimisation.lowerBound = o.lowerBound;
        optimisation.provenOptimal = o.provenOptimal;
        optimisation.stoppedBy = o.stoppedBy;
        optimisation.seconds = o.seconds;
        optimisation.sumProvenOptimal = o.sumProvenOptimal;
        optimisation.meanLowerBound = o.meanLowerBound;
        json.optimisation = optimisation;
    }
    if (figures.warnings != nullptr) json.warnings = reportedWarnings(*figures.warnings, figures.optimisation);
    return json;
}
