// The GeoJSON of a placement: where its coordinate system comes from, and the file written like the other outputs.
#pragma once

#include <ostream>
#include <string>

#include "run/placement_record.h"

// The graph's coordinate system: crsOption when given, else the content of
// the .prj beside the graph (readProjectionSidecar: site.prj for site.csv,
// or the older site.csv.prj); empty when none is there. Throws RunStop
// (invalid input) when both .prj names hold texts that differ.
std::string graphCoordinateSystem(const std::string& crsOption, const std::string& graphPath);

// Checks, before any work, that the GeoJSON (or the positions file of
// `option`) can be made for this graph: throws RunStop (invalid input) for
// no coordinate system at all, or one that is not one.
void requireGeojsonCoordinateSystem(const std::string& crsOption, const std::string& graphPath,
                                    const std::string& option = "--geojson");

// Checks that the graph's points can be given in longitude and latitude from
// crs, on its outermost points once it is read, before the placement; throws
// RunStop (invalid input) "the GeoJSON file <path> cannot be made: " (or the
// file named `what`) and why not: a geographic system over coordinates in
// metres, or points the system cannot transform.
void requireGraphGeoJson(const LoadedGraph& graph, const std::string& crs, const std::string& path,
                         const std::string& what = "GeoJSON file");

// The placement's sensors as a GeoJSON FeatureCollection in longitude and latitude.
std::string placementGeoJsonText(const PlacementRecord& record, const std::string& crs);

// Writes that text to path like the other outputs (complete or not at all).
// Throws RunStop (a failure) when the text cannot be made, and
// OutputsLost when the file cannot be written.
void writePlacementGeoJson(const std::string& path, const PlacementRecord& record, const std::string& crs);
