/*
 * Ranks and covers one shared index, then takes the overlap divisor from its source count and the
 * same number of sensors.
 */
#include "support/prepared_graph.h"

#include "prep/adjacency.h"
#include "prep/coverage.h"

PreparedGraph prepareGraph(const DistanceRows& rows, std::int32_t sensors) {
    PreparedGraph graph;
    graph.adjacency = buildAdjacencyMap(rows);
    graph.ranked = rankPoints(graph.adjacency);
    graph.coverage = buildCoverageMap(graph.adjacency, sensors);
    graph.neighbourhoodSize = coverageNeighbourhoodSize(sourceCount(graph.adjacency), sensors);
    return graph;
}
