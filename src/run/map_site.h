// What a map shows of the site beyond the graph: the relief of its terrain model and the polygons that say where sensors may stand, read through trelk_geo.
#pragma once

#include <string>

#include "io/placement_map.h"
#include "run/run_types.h"

// The files a map's site comes from; empty paths: none.
struct MapSiteFiles {
    std::string demPath;        // the terrain model the graph was made from
    std::string forbiddenPath;  // polygons where no sensor may stand
    std::string allowedPath;    // polygons where sensors may stand
    bool empty() const { return demPath.empty() && forbiddenPath.empty() && allowedPath.empty(); }
};

struct MapSite {
    MapRelief relief;
    MapPolygons forbidden;
    MapPolygons allowed;
};

// Reads the site for a map of graph whose coordinate system is crs (WKT or
// "EPSG:nnnn"; empty: unknown), through trelk_geo, which is loaded only
// here. The polygons are clipped to the graph's points and what lies around
// them, in the graph's system. Throws RunStop (invalid input) naming the
// file: polygons for a graph whose system is unknown, a terrain model
// whose graph would be in another system or that does not hold the graph's
// points, a file GDAL cannot read, or the plugin missing.
MapSite readMapSite(const MapSiteFiles& files, const LoadedGraph& graph, const std::string& crs,
                    const std::string& graphPath);

// The map with the site drawn on it.
void addMapSite(PlacementMap& map, const MapSite& site);
