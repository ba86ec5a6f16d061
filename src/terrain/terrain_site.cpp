/*
 * Runs the terrain stages in an order that lets the raster's heights go before the candidate
 * polygons are read.
 */
#include "terrain/terrain_site.h"

#include "terrain/edge_inset.h"
#include "terrain/polygon_mask.h"

TerrainSite prepareTerrainSite(DemRaster& raster, const TerrainSiteRequest& request) {
    TerrainSite site;
    site.graph = std::make_shared<TerrainGraph>(buildTerrainGraph(raster, request.step, request.relief));
    site.modelName = demName(raster);
    const std::vector<Point>& points = site.graph->points.locations;
    site.neighbours = targetsToKeep(points.size(), request.neighbours, request.generators, request.step);
    std::vector<Point> standable;
    if (request.findCandidates) {
        // Must come before the release below, as outsideInset still reads the raster.
        standable = request.insetMetres > 0.0 ? outsideInset(raster, site.graph->points, request.insetMetres) : points;
    }
    // Empties the caller's own raster, which is passed by reference; a caller that needs the
    // heights afterwards must clear releaseHeights.
    if (request.releaseHeights) raster = DemRaster();  // the moves hold what the searches need
    if (request.findCandidates) {
        site.candidates = candidateLocations(standable, site.graph->crsWkt, request.allowedPath, request.forbiddenPath);
    }
    return site;
}
