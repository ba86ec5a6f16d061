// Where a graph file's coordinate system lies: the sidecar convention of GIS files.
#pragma once

#include <string>

// The graph's path with ".prj" added; the file holds the system as WKT.
inline std::string projectionSidecarPath(const std::string& graphPath) { return graphPath + ".prj"; }
