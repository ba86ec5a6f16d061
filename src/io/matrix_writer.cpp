/*
 * Writes a square matrix between the chosen locations as comma-separated text, looking up each
 * cell in the adjacency lists.
 */
#include "io/matrix_writer.h"

#include <fstream>

#include "io/output_file.h"

// Scans the slice of entries belonging to from and takes the first match. The result is 0 both
// when from has no list and when to is not in it.
double matrixCell(const AdjacencyMap& adjacency, const Point& from, const Point& to, bool linear) {
    const std::optional<std::uint32_t> source = findSource(adjacency, from);
    if (!source) return 0;
    const std::uint64_t begin = adjacency.listStart[*source];
    const std::uint64_t end = adjacency.listStart[*source + 1];
    for (std::uint64_t k = begin; k < end; ++k) {
        if (adjacency.targets[adjacency.entryTarget[k]] == to) {
            return linear ? adjacency.entryLinear[k] : adjacency.entryQem[k];
        }
    }
    return 0;
}

void write_file(const std::string& metric, const PointList& locations, const std::string& header,
                const AdjacencyMap& adjacency, const std::string& directory) {
    const std::string path = outputPath(directory, "config." + metric);
    // Any metric other than "ldm" selects the qem values.
    const bool linear = metric == "ldm";
    OutputFile file;
    openOutputFile(file, path);
    file.stream << header;
    for (const Point& from : locations) {
        for (std::size_t c = 0; c < locations.size(); ++c) {
            file.stream << matrixCell(adjacency, from, locations[c], linear) << (c + 1 < locations.size() ? "," : "\n");
        }
    }
    finishOutputFile(file);
}
