// What a terrain model gives before its least-time searches: the graph of points and moves, the targets each source
// keeps and the points where sensors may stand, composed once for trelk-graph and Graph.from_dem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/map_relief.h"
#include "terrain/dem_raster.h"
#include "terrain/terrain_graph.h"

struct TerrainSiteRequest {
    std::int32_t step = 1;        // a point on every step-th cell
    std::size_t neighbours = 0;   // targets asked for per source; 0: every one it reaches
    std::int32_t generators = 0;  // the smallest count the graph is for (its K sizes the targets); 0: none
    std::string allowedPath;      // polygons where sensors may stand; empty: everywhere
    std::string forbiddenPath;    // polygons where none may; empty: none
    double insetMetres = 0.0;     // no candidate nearer the edge of the data than this
    bool findCandidates = true;   // false: the polygons are not read and no candidate is found
    bool releaseHeights = true;   // false: the raster keeps its heights (for searches elsewhere)
    MapRelief* relief = nullptr;  // when set, the model shrunk for a map
};

struct TerrainSite {
    std::shared_ptr<TerrainGraph> graph;
    std::size_t neighbours = 0;     // targets each source keeps (0: every one it reaches)
    std::vector<Point> candidates;  // with findCandidates: in the graph's point order
    std::string modelName;          // as messages name the model (demName)
};

// The points and moves of the model at the step, the targets to keep (the
// larger of those asked for and those the smallest count needs), and the
// points where sensors may stand: outside the inset, inside the allowed and
// outside the forbidden polygons. Points the inset keeps away from the edge
// stay in the graph as ground to cover. Throws what the stages throw
// (TerrainError for input they cannot use).
TerrainSite prepareTerrainSite(DemRaster& raster, const TerrainSiteRequest& request);
