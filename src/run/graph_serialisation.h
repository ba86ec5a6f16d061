// A loaded graph as bytes and back, so that it can travel to another process without being read again.
#pragma once

#include <string>
#include <string_view>

#include "run/run_types.h"

// Every list in its sorted order, the means and the ranking as they are, in
// this machine's byte order, after a line naming the format and its version,
// and followed by a checksum.
std::string serialiseLoadedGraph(const LoadedGraph& graph);

// The graph serialiseLoadedGraph was given: the same index, the same ranking
// and a map of source points with the same iteration order. Throws
// std::invalid_argument, saying why, on bytes that are not such a graph:
// another format or version, another byte order, a checksum that does not
// match, or an index that breaks what a loaded graph holds (distinct points,
// lists within bounds and sorted, the ranking that of the lists, the rows
// those of the index), so that damaged bytes never load as another graph.
LoadedGraph deserialiseLoadedGraph(std::string_view bytes);
