/*
 * Builds the JSON report of a run, or an array of such reports, as a document in memory, then
 * turns it into text. The functions that write files use the same text as those that return it, so
 * both forms agree byte for byte. Keys come out in the order they are assigned, because the
 * ordered JSON type keeps insertion order.
 */
#include "io/json_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "io/output_file.h"
#include "io/sensor_ids.h"

namespace {

using nlohmann::ordered_json;

// An empty optional becomes an explicit null, so the key stays present and a script can tell "not
// reached" from a misspelt key.
template <typename T>
ordered_json orNull(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The id comes from the position in the list, so reordering locations renames the sensors. An
// empty list gives an empty array, not null.
ordered_json locationsJson(const PointList& locations) {
    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < locations.size(); ++i) {
        list.push_back(ordered_json{{"id", sensorId(i)}, {"x", locations[i].x}, {"y", locations[i].y}});
    }
    return list;
}

}  // namespace

namespace {

// The order of the assignments is the order of keys in the output. A double that is infinite or
// NaN has no JSON form, and the library writes it as null.
ordered_json reportJson(const RunJson& report) {
    ordered_json json;
    json["version"] = report.version;
    json["generators"] = report.generators;
    json["graph"] = report.graph;
    json["boundary"] = orNull(report.boundary);
    json["source_points"] = orNull(report.sourcePoints);
    json["neighbourhood_size"] = orNull(report.neighbourhoodSize);
    json["maximum_overlap"] = orNull(report.maximumOverlap);
    json["mean_overlap"] = orNull(report.meanOverlap);
    json["covered_points"] = orNull(report.coveredPoints);
    json["covered_fraction"] = orNull(report.coveredFraction);
    json["processing_time_ms"] = orNull(report.processingTimeMs);
    json["locations"] = locationsJson(report.locations);
    json["warnings"] = report.warnings;
    json["files"] = ordered_json{{"results", orNull(report.resultsFile)},
                                 {"ldm", orNull(report.ldmFile)},
                                 {"qem", orNull(report.qemFile)},
                                 {"map", orNull(report.mapFile)}};
    // Unlike the optional values above, this key is left out altogether when the optimiser did not
    // run.
    if (report.optimisation) {
        const OptimisationJson& o = *report.optimisation;
        // Without a search the literal fields still hold their defaults; null keeps an overlap of
        // 0.0 from passing for a result.
        const ordered_json literal = o.literalSearched ? ordered_json{{"maximum_overlap", o.literalMaximumOverlap},
                                                                      {"mean_overlap", o.literalMeanOverlap},
                                                                      {"locations", locationsJson(o.literalLocations)},
                                                                      {"warnings", o.literalWarnings}}
                                                       : ordered_json(nullptr);
        json["optimisation"] = ordered_json{{"literal", literal},
                                            {"literal_comparable", o.literalComparable},
                                            {"literal_incomparable_reason", orNull(o.notComparableReason)},
                                            {"lower_bound", o.lowerBound},
                                            {"proven_optimal", o.provenOptimal},
                                            {"stopped_by", o.stoppedBy},
                                            {"seconds", o.seconds},
                                            {"sum_proven_optimal", o.sumProvenOptimal},
                                            {"mean_lower_bound", o.meanLowerBound}};
    }
    json["exit_status"] = report.exitStatus;
    // Present just for a run that has an error text, so a script can test for the key itself.
    if (report.error) json["error"] = *report.error;
    return json;
}

// Paths and messages come from the user and may hold any bytes.
std::string dumped(const ordered_json& json) {
    // Indents by two spaces and leaves non-ASCII characters unescaped. The replace handler
    // matters: the library's default throws on invalid UTF-8, and a single odd path would then
    // cost the whole report.
    return json.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// The text arrives complete, so a failure while building it happens before the output is opened.
// finishOutputFile has to come last, after everything is in the stream.
void writeJsonText(const std::string& path, const std::string& text) {
    OutputFile file;
    openOutputFile(file, path);
    file.stream << text;
    finishOutputFile(file);
}

}  // namespace

std::string jsonReportText(const RunJson& report) { return dumped(reportJson(report)); }

// Collects the report objects, not their texts, so the result is one array with a single final
// line end; no reports give "[]".
std::string jsonReportListText(const std::vector<RunJson>& reports) {
    ordered_json list = ordered_json::array();
    for (const RunJson& report : reports) list.push_back(reportJson(report));
    return dumped(list);
}

void write_json_report(const std::string& path, const RunJson& report) { writeJsonText(path, jsonReportText(report)); }

void write_json_report_list(const std::string& path, const std::vector<RunJson>& reports) {
    writeJsonText(path, jsonReportListText(reports));
}
