// Writing a terrain graph: the rows as CSV text (plain, gzip or zstd by the file's ending), the coordinate system beside it, and the candidate points.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/projection_sidecar.h"
#include "model/records.h"
#include "terrain/terrain_graph.h"

// The header the graph reader expects and the generator writes.
inline constexpr const char* terrainGraphHeader = "x1,y1,x2,y2,quasimetric_embedding_distance,linear_distance\n";
inline constexpr const char* boundaryHeader = "x,y\n";

enum class GraphCompression { none, gzip, zstd };

// By the path's ending, in any case: .csv, .csv.gz, .csv.zst; nullopt for any other.
std::optional<GraphCompression> graphCompressionFor(const std::string& path);

// A distance as the rows hold it: three decimals (milliseconds, millimetres),
// or six significant digits below 0.1 so that a short distance never reads as 0.
void appendDistance(std::string& out, double value);

// The CSV lines of one source's rows: x1,y1,x2,y2,seconds,metres.
std::string formatSourceRows(const TerrainGraph& graph, std::uint32_t source, const std::vector<TerrainRow>& rows);

// The WKT of the graph's coordinate system and a line end: the content of the graph's .prj.
std::string projectionFileText(const TerrainGraph& graph);

// "x,y" and a line per location.
std::string candidateFileText(const std::vector<Point>& locations);

// Bytes written through to a stream, compressed as asked. A compressor that
// cannot start or go on throws TrelkError (failed) saying which.
struct GraphByteWriter {
    struct State;
    std::unique_ptr<State> state;
    GraphByteWriter();
    ~GraphByteWriter();
    GraphByteWriter(GraphByteWriter&&) noexcept;
    GraphByteWriter& operator=(GraphByteWriter&&) noexcept;
};

GraphByteWriter startGraphWriter(std::ostream& out, GraphCompression compression);
void writeGraphBytes(GraphByteWriter& writer, std::string_view bytes);
// Ends the compressed stream; the stream itself is left to its owner.
void finishGraphWriter(GraphByteWriter& writer);
