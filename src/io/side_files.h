// The files beside an input that its readers may open too: a coordinate system file, a raster's world file and metadata, a shapefile's other parts.
#pragma once

#include <string>
#include <vector>

// The side files of path that exist now (as entries: a dangling link
// counts): PATH.prj, a graph's coordinate system file (projectionSidecarPath:
// site.prj for site.csv.gz), PATH.aux.xml and PATH.ovr; the stem's .prj, .wld and
// .aux.xml, in lower or upper case; with a .shp, the shapefile's .shx, .dbf,
// .cpg, .qix, .sbn, .sbx and .qmd. Empty for an empty path.
std::vector<std::string> existingSideFiles(const std::string& path);
