/*
 * Settles which coordinate system a graph uses, tests it ahead of the placement, and writes the
 * placement's sensors as GeoJSON. The system's text is tested first on its own, then against the
 * outermost points of the loaded graph, and the output is made last from the finished record. The
 * conversions go through the functions of geoPlugin(), whose failure text must be tested before
 * any of its pointers is called.
 */
#include "run/geojson_output.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/output_file.h"
#include "io/projection_sidecar.h"
#include "run/geo_plugin.h"
#include "run/run_failure.h"
#include "run/run_session.h"

// A given option wins before the sidecar files are read, so a conflict between them cannot stop a
// run that names its system. Callers must test the result for empty.
std::string graphCoordinateSystem(const std::string& crsOption, const std::string& graphPath) {
    if (!crsOption.empty()) return crsOption;
    const ProjectionSidecar sidecar = readProjectionSidecar(graphPath);
    // Two files that disagree on where the site lies: a wrong guess would
    // place the sensors elsewhere on the ground, so neither is taken.
    if (!sidecar.conflictingPath.empty()) {
        throw RunStop(ErrorKind::invalidInput,
                      "the graph has two coordinate system files that differ, " + quotedPath(sidecar.path) + " and " +
                          quotedPath(sidecar.conflictingPath) + "; remove the one that is wrong, or give --crs");
    }
    return sidecar.text;
}

void requireGeojsonCoordinateSystem(const std::string& crsOption, const std::string& graphPath,
                                    const std::string& option) {
    const std::string crs = graphCoordinateSystem(crsOption, graphPath);
    if (crs.empty()) {
        throw RunStop(ErrorKind::invalidInput,
                      option +
                          " needs the graph's coordinate system: give --crs (an EPSG code such as EPSG:32632, "
                          "or WKT) or put it beside the graph as " +
                          quotedPath(projectionSidecarPath(graphPath)));
    }
    const GeoPlugin& plugin = geoPlugin();
    if (!plugin.failure.empty()) throw RunStop(ErrorKind::invalidInput, plugin.failure);
    // The buffer starts zeroed and the answer is read from it alone: still empty after the call
    // means the system is accepted.
    char problem[1024] = {};
    plugin.crsProblem(crs.c_str(), problem, sizeof problem);
    if (problem[0] == '\0') return;
    // The sidecar is read again here only to name the file the rejected text came from.
    throw RunStop(ErrorKind::invalidInput,
                  (crsOption.empty() ? "the coordinate system in " + quotedPath(readProjectionSidecar(graphPath).path)
                                     : std::string("the value of --crs")) +
                      " cannot be used: " + problem);
}

std::string placementGeoJsonText(const PlacementRecord& record, const std::string& crs) {
    const GeoPlugin& plugin = geoPlugin();
    if (!plugin.failure.empty()) throw RunStop(ErrorKind::failed, plugin.failure);
    // Holds the id strings that idTexts points into, so it has to outlive the plugin call.
    const PluginSensors sensors = pluginSensorsOf(record);
    char problem[1024] = {};
    char* text = plugin.placement(crs.c_str(), sensors.idTexts.size(), sensors.idTexts.data(), sensors.xy.data(),
                                  sensors.covered.data(), problem, sizeof problem);
    if (text == nullptr) throw RunStop(ErrorKind::invalidInput, problem);
    // Copied first, because the plugin's text must go back through the plugin's own free function.
    std::string result(text);
    plugin.free(text);
    return result;
}

void requireGraphGeoJson(const LoadedGraph& graph, const std::string& crs, const std::string& path,
                         const std::string& what) {
    if (graph.rankedPoints.empty()) return;
    // Always throws, so the code after a call to it may rely on the condition it tested.
    const auto refuse = [&path, &what](const std::string& reason) {
        throw RunStop(ErrorKind::invalidInput, "the " + what + " " + quotedPath(path) + " cannot be made: " + reason);
    };
    const GeoPlugin& plugin = geoPlugin();
    if (!plugin.failure.empty()) refuse(plugin.failure);
    // The points of least and greatest x and y: a system that takes them
    // takes the graph's extent.
    Point corners[4] = {graph.rankedPoints[0].point, graph.rankedPoints[0].point, graph.rankedPoints[0].point,
                        graph.rankedPoints[0].point};
    // The slots hold least x, greatest x, least y and greatest y, and a tie keeps the earlier
    // point. Points (0,5), (10,0) and (4,9) give (0,5), (10,0), (10,0) and (4,9): one point may
    // fill several slots.
    for (const RankedPoint& ranked : graph.rankedPoints) {
        const Point& p = ranked.point;
        if (p.x < corners[0].x) corners[0] = p;
        if (p.x > corners[1].x) corners[1] = p;
        if (p.y < corners[2].y) corners[2] = p;
        if (p.y > corners[3].y) corners[3] = p;
    }
    // Without ids the plugin's messages name the graph's points, not sensors.
    const char* const ids[4] = {"", "", "", ""};
    std::vector<std::int32_t> xy;
    const std::vector<std::uint64_t> covered(4, 0);
    for (const Point& corner : corners) {
        xy.push_back(corner.x);
        xy.push_back(corner.y);
    }
    char problem[1024] = {};
    // A trial conversion: only whether it succeeds matters, and its text is released unread.
    char* text = plugin.placement(crs.c_str(), 4, ids, xy.data(), covered.data(), problem, sizeof problem);
    if (text == nullptr) refuse(problem);
    plugin.free(text);
}

void writePlacementGeoJson(const std::string& path, const PlacementRecord& record, const std::string& crs) {
    std::string text;
    try {
        // The text is complete before the output file is opened, so a failed conversion never
        // touches path. The error is rethrown as a failure of the run, even where the conversion
        // called it invalid input.
        text = placementGeoJsonText(record, crs);
    } catch (const TrelkError& error) {
        throw RunStop(ErrorKind::failed,
                      "the GeoJSON file " + quotedPath(path) + " cannot be made: " + std::string(error.what()));
    }
    OutputFile file;
    openOutputFile(file, path);
    file.stream << text;
    finishOutputFile(file);
}
