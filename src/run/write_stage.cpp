/*
 * Writes a placement's output files one after another and notes which of them succeeded. Each
 * writer's result goes through one small helper, so a failure neither stops the later files nor is
 * forgotten.
 */
#include "run/write_stage.h"

#include <filesystem>

#include "io/matrix_writer.h"
#include "io/output_file.h"
#include "io/placement_map.h"
#include "io/sensor_ids.h"

WrittenFiles writeRunFiles(const LoadedGraph& graph, const PreparedPlacement& prepared, const RunReport& report,
                           std::int32_t generatorCount, const std::string& outputDirectory,
                           const std::string& mapPath, RunContext& context, std::ostream& err) {
    WrittenFiles files;
    // A failed write leaves its field empty, and the &= keeps complete false even when later files
    // succeed.
    const auto record = [&files](bool ok, const std::string& path, std::string& field) {
        if (ok) field = path;
        files.complete &= ok;
    };
    const std::string resultsPath = outputPath(outputDirectory, "results.txt");
    record(write_results_to_file(resultsPath, report.maxOverlap, report.processingMilliseconds, report.meanOverlap,
                                 report.locations, err),
           resultsPath, files.resultsFile);
    const std::string header = generateSensorIDs(generatorCount);
    // write_file is given the kind and the directory, not the path, so the path recorded here must
    // match the name it builds itself.
    record(write_file("ldm", report.locations, header, graph.adjacency, err, outputDirectory),
           outputPath(outputDirectory, "config.ldm"), files.ldmFile);
    record(write_file("qem", report.locations, header, graph.adjacency, err, outputDirectory),
           outputPath(outputDirectory, "config.qem"), files.qemFile);
    if (!mapPath.empty()) {
        enterRunStage(context, "drawing the map");
        // Only the file name of the graph goes on the map, without its directories; a graph built
        // in memory has an empty path and gives an empty name.
        const PlacementMap map = collectPlacementMap(report, graph.adjacency, prepared.coverage,
                                                     prepared.neighbourhoodSize,
                                                     std::filesystem::path(graph.path).filename().string());
        record(write_placement_map(mapPath, map, err), mapPath, files.mapFile);
    }
    return files;
}
