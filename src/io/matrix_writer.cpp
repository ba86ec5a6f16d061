#include "io/matrix_writer.h"

#include <fstream>

#include "io/output_file.h"

double matrixCell(const AdjacencyMap& adjacency, const Point& from, const Point& to, bool linear) {
    const auto found = adjacency.find(from);
    if (found == adjacency.end()) return 0;
    for (const NeighbourEntry& entry : found->second) {
        if (entry.neighbour == to) return linear ? entry.linearDistance : entry.qemDistance;
    }
    return 0;
}

bool write_file(const std::string& metric, const PointList& locations, const std::string& header,
                const AdjacencyMap& adjacency, std::ostream& err, const std::string& directory) {
    const std::string path = outputPath(directory, "config." + metric);
    const bool linear = metric == "ldm";
    OutputFile file;
    if (!openOutputFile(file, path, err)) return false;
    file.stream << header;
    for (const Point& from : locations) {
        for (std::size_t c = 0; c < locations.size(); ++c) {
            file.stream << matrixCell(adjacency, from, locations[c], linear)
                 << (c + 1 < locations.size() ? "," : "\n");
        }
    }
    return finishOutputFile(file, err);
}
