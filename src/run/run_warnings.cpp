/*
 * Turns counts and notes gathered while reading, preparing and searching into finished sentences,
 * which are returned to the caller rather than printed. The warning texts come back empty when
 * there is nothing to report, so a caller can test the text itself. For boundary points and short
 * lists the counting stands apart from the wording, so the figures can be had without the
 * sentence. No state is kept between calls.
 */
#include "run/run_warnings.h"

#include <algorithm>
#include <vector>

std::string pointText(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string firstFewPoints(const PointList& points, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < points.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + pointText(points[i]);
    // The test also keeps the unsigned subtraction from wrapping: 10 points with shown = 3 append
    // " and 7 more", while 3 points or fewer append nothing.
    if (points.size() > shown) text += " and " + std::to_string(points.size() - shown) + " more";
    return text;
}

BoundaryCoverage checkBoundaryCoverage(const PointList& boundaryPoints, const AdjacencyMap& adjacency) {
    BoundaryCoverage result;
    PointSet seen;
    for (const Point& p : boundaryPoints) {
        // A point met before is skipped here, ahead of both tallies, so a repeated boundary row
        // neither raises distinctPoints nor puts its point into outside twice.
        if (!seen.insert(p).second) continue;
        ++result.distinctPoints;
        if (!findSource(adjacency, p)) result.outside.push_back(p);
    }
    return result;
}

std::string outsideBoundaryWarning(const BoundaryCoverage& coverage, const std::string& boundaryPath) {
    // Both figures in the sentence count distinct points: a file naming the same outside point
    // five times still reports 1, in the singular form.
    const std::size_t outside = coverage.outside.size();
    if (outside == 0) return "";
    return std::to_string(outside) + " of the " + std::to_string(coverage.distinctPoints) + " boundary points in \"" +
           printableText(boundaryPath) + "\"" + (outside == 1 ? " is not a source point" : " are not source points") +
           " of the graph and " + (outside == 1 ? "covers" : "cover") + " nothing, so an overlap of 0 with " +
           (outside == 1 ? "it" : "them") + " means nothing: " + firstFewPoints(coverage.outside);
}

ShortLists countShortLists(const AdjacencyMap& adjacency, std::uint64_t neighbourhoodSize) {
    ShortLists found;
    found.sources = sourceCount(adjacency);
    for (std::uint32_t source = 0; source < found.sources; ++source) {
        const std::uint64_t rows = listLength(adjacency, source);
        // The comparison is strict: with K = 100, a list of 100 rows is long enough and one of 99
        // is short.
        found.shortSources += rows < neighbourhoodSize ? 1 : 0;
        // The first source sets the minimum, because fewestRows starts at 0 and std::min against
        // that would stay 0. Without any source it remains 0.
        found.fewestRows = source == 0 ? rows : std::min(found.fewestRows, rows);
    }
    return found;
}

std::string shortListsWarning(const AdjacencyMap& adjacency, std::uint64_t neighbourhoodSize) {
    // This walks every source of the graph again on each call; the result is not remembered.
    const std::uint64_t shortLists = countShortLists(adjacency, neighbourhoodSize).shortSources;
    if (shortLists == 0) return "";
    const bool one = shortLists == 1;
    return std::to_string(shortLists) + " source point" + (one ? " has" : "s have") +
           " fewer rows than the neighbourhood size K = " + std::to_string(neighbourhoodSize) + ", so " +
           (one ? "its" : "their") + " coverage is smaller than K and " + (one ? "its" : "their") +
           " overlaps read low";
}

std::string sharedLocationsWarning(const PointList& locations, const std::string& subject) {
    std::vector<std::pair<Point, std::size_t>> counts;  // in order of first appearance
    for (const Point& p : locations) {
        // A linear search keeps the order of first appearance without needing a hash or an
        // ordering for Point. Its cost grows with the square of the number of distinct locations.
        // For locations A, B, A the counts become A 2, B 1, and only A is named below.
        auto it = counts.begin();
        while (it != counts.end() && !(it->first == p)) ++it;
        if (it == counts.end()) {
            counts.emplace_back(p, 1);
        } else {
            ++it->second;
        }
    }
    std::string shared;
    for (const auto& [point, count] : counts) {
        if (count >= 2)
            shared += (shared.empty() ? "" : ", ") + std::to_string(count) + " sensors at " + pointText(point);
    }
    // The verb is fixed as "puts", so subject has to be a singular phrase.
    return shared.empty() ? "" : subject + " puts " + shared + "; sensors at one location overlap completely";
}

namespace {

// Both callers return early on a count of zero, so this is reached only when there is a field to
// quote.
std::string firstField(const FieldNote& note) {
    return "line " + std::to_string(note.line) + ", column " + note.column + ": \"" + printableFieldText(note.text) +
           "\" read as " + note.valueUsed;
}

}  // namespace

std::vector<std::string> readNoteWarnings(const IgnoredTextNotes& notes, const std::string& path) {
    std::vector<std::string> texts;
    // The order of this list is the order of the returned texts. All four are built first, and the
    // empty ones are then dropped.
    for (const std::string& text :
         {describeIgnoredText(notes, path), hexadecimalDistancesWarning(notes.hexadecimal, path),
          infiniteDistancesWarning(notes.infinite, path), numericHeaderWarning(notes, path)}) {
        if (!text.empty()) texts.push_back(text);
    }
    return texts;
}

std::string hexadecimalDistancesWarning(const FieldNote& note, const std::string& path) {
    if (note.count == 0) return "";
    const bool one = note.count == 1;
    return std::to_string(note.count) + " distance field" + (one ? "" : "s") + " in " + printableText(path) +
           (one ? " is" : " are") + " written as a hexadecimal number and read as such" +
           (one ? ": " : "; the first: ") + firstField(note);
}

std::string infiniteDistancesWarning(const FieldNote& note, const std::string& path) {
    if (note.count == 0) return "";
    // A single field is quoted straight after a colon; with several, the quoted one is introduced
    // as the first of them.
    const bool one = note.count == 1;
    return std::to_string(note.count) + " distance field" + (one ? "" : "s") + " in " + printableText(path) +
           (one ? " is" : " are") + " infinite, taken as an unreachable target" + (one ? ": " : "; the first: ") +
           firstField(note);
}

std::string numericHeaderWarning(const IgnoredTextNotes& notes, const std::string& path) {
    // This note is a flag and not a count, since a file has just one first line.
    if (!notes.headerReadsAsNumbers) return "";
    return "the first line of " + quotedText(path) + ", \"" + printableFieldText(notes.headerText) +
           "\", reads as numbers in every field, yet it was taken as the header and not read as data; if the "
           "file has no header line, add one";
}

std::string duplicateTargetsWarning(const DuplicateTargets& found, const std::string& graphPath) {
    if (found.repeatedRows == 0) return "";
    // Rows and sources take their plurals separately, because one source can hold many repeats: 3
    // repeated rows under 1 source give "3 rows" and "1 source point" in the same sentence.
    const bool oneRow = found.repeatedRows == 1;
    const bool oneSource = found.sourcesAffected == 1;
    return std::to_string(found.repeatedRows) + " row" + (oneRow ? "" : "s") + " of the graph " +
           quotedText(graphPath) + (oneRow ? " repeats" : " repeat") + " a target that " + (oneRow ? "its" : "their") +
           " source point already lists (" + std::to_string(found.sourcesAffected) + " source point" +
           (oneSource ? "" : "s") + "), so neighbourhoods hold repeated points and overlaps read low; the first: " +
           pointText(found.firstSource) + " lists " + pointText(found.firstTarget) + " in " +
           std::to_string(found.firstCount) + " rows";
}

std::string indexTooLargeMessage(const IndexTooLarge& tooLarge, const std::string& graphPath) {
    // There is no empty result here, so call it only for a graph that did not fit. The flag
    // decides whether availableBytes is described as the machine's memory or as the limit set on
    // the process.
    return "the graph file " + quotedText(graphPath) + " holds more rows than fit: after " +
           std::to_string(tooLarge.entries) + " rows its adjacency index would need about " +
           describeBytes(tooLarge.neededBytes) + ", more than " +
           (tooLarge.limitIsTheMachines
                ? "this machine's " + describeBytes(tooLarge.availableBytes) + " of memory"
                : "the memory limit of " + describeBytes(tooLarge.availableBytes) + " set on this process") +
           "; the run was stopped before memory ran out (a boundary file does not make the index smaller)";
}
