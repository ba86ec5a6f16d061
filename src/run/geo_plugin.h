// trelk_geo, the plugin that does the command line's GDAL work, loaded once from beside the running code.
#pragma once

#include <string>

#include "model/geo_plugin_api.h"

// Its functions; empty, with failure saying why, when it cannot be loaded.
struct GeoPlugin {
    GeoCrsProblemFunction crsProblem = nullptr;
    GeoPlacementFunction placement = nullptr;
    GeoReadPositionsFunction readPositions = nullptr;
    GeoPositionFilesFunction positionFiles = nullptr;
    GeoFreeFunction free = nullptr;
    GeoMapReliefFunction mapRelief = nullptr;
    GeoMapPolygonsFunction mapPolygons = nullptr;
    GeoFreeNumbersFunction freeNumbers = nullptr;
    std::string failure;  // why it could not be loaded
};

// The plugin beside the executable (or the module that holds this code),
// checked and loaded on the first call.
const GeoPlugin& geoPlugin();
