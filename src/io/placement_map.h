// An SVG map of a placement: grid points, sensors with their IDs, coverage neighbourhoods and overlaps.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "io/crs_label.h"
#include "io/map_relief.h"
#include "model/containers.h"

// Polygons in map coordinates, each a list of rings (the outer ring and its
// holes, filled by the even-odd rule), each ring x0, y0, x1, y1, ...
using MapPolygons = std::vector<std::vector<std::vector<double>>>;

struct PlacementMap {
    std::string graphName;            // named in the heading; may be empty
    PointList gridPoints;             // every point of the graph, each once
    PointList sensors;                // the recommended locations, in sensor order (a point may repeat)
    std::vector<PointList> coverage;  // coverage[i]: the points sensor i covers; missing entries count as empty
    std::uint64_t neighbourhoodSize = 0;
    double maxOverlap = 0.0;
    double meanOverlap = 0.0;
    // Set by the front end that knows them; left empty, the map is drawn without them.
    CrsLabel crs;      // the coordinates' system: its name in the caption; in metres, axes with ticks
    MapRelief relief;  // the terrain under the points, shaded; empty: none
    // Where sensors may stand: the candidate points (those of a boundary),
    // drawn apart from the other grid points, and the polygons that chose
    // them. Empty: not shown.
    PointList candidates;   // grid points, sorted by x then y, each once
    MapPolygons forbidden;  // no sensor stands inside these
    MapPolygons allowed;    // sensors stand only inside these
};

// The map of a finished run: every source and target point of the adjacency
// index once, sorted by x then y; the report's locations and overlaps; and
// each location's coverage set, sorted (empty for a location that is not a
// source point of the graph).
PlacementMap collectPlacementMap(const PointList& locations, double maxOverlap, double meanOverlap,
                                 const AdjacencyMap& adjacency, const CoverageMap& coverage,
                                 std::uint64_t neighbourhoodSize, const std::string& graphName);

// The map's candidate points: those of boundary that are grid points of the
// map, sorted by x then y, each once; empty when they are every grid point
// (nothing to tell apart) or when boundary is empty.
PointList mapCandidates(const PointList& boundary, const PointList& gridPoints);

// The SVG document. Points sit at their coordinates, y growing upwards, and
// the longer side of the plot is 1000 px whatever the coordinate range, so
// dot and marker sizes follow the spacing of the points. A point covered by
// one sensor is tinted in that sensor's colour (a fixed palette of twelve,
// cycling, the tint's shape changing with each cycle); a point covered by
// several is split among their colours and ringed in black. Each sensor is a marker labelled with its ID as in the matrix
// header; the caption gives the overlaps (default stream format) and counts.
// With a coordinate system in metres, the frame carries ticks in whole metres
// and the axes are named easting and northing (in place of the corners'
// coordinates); a known system is named in the caption. A relief is drawn
// first, as a grey hillshade (an embedded PNG, one pixel per cell) clipped to
// the frame, under everything else; one that requireUsableRelief refuses is left out.
// Allowed polygons (green outlines) and forbidden ones (red, hatched) come
// next, clipped to the frame; candidate points are black dots, the other
// grid points lighter ones; the legend names each kind shown. A long
// coordinate system's name is wrapped onto further lines of the caption,
// which grows to hold them, so that it never runs into the legend.
std::string placementMapSvg(const PlacementMap& map);

// Writes placementMapSvg(map) to path, replacing the file. Throws OutputsLost
// (io/output_file.h) when the file cannot be opened or written in full.
void write_placement_map(const std::string& path, const PlacementMap& map);

// The text with XML's special characters escaped, control characters and
// bytes that are not valid UTF-8 replaced by '?', for text and attribute values.
std::string escapeXmlText(const std::string& text);
