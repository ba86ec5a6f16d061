// A loaded graph as bytes and back, so that it can travel to another process without being read again.
#pragma once

#include <string>
#include <string_view>

#include "run/run_types.h"

// Every list in its sorted order, the means and the ranking as they are, in
// this machine's byte order.
std::string serialiseLoadedGraph(const LoadedGraph& graph);

// The graph serialiseLoadedGraph was given: the same index, the same ranking
// and a map of source points with the same iteration order. Throws
// std::invalid_argument on bytes that are not such a graph.
LoadedGraph deserialiseLoadedGraph(std::string_view bytes);
