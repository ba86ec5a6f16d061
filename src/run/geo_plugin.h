// trelk_geo, the plugin that does the command line's GDAL work, loaded once from beside the running code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/geo_plugin_api.h"
#include "run/placement_record.h"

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

// A placement's sensors as the plugin's functions take them: ids "001", ...,
// map coordinates x, y one after another, and each one's coverage size.
struct PluginSensors {
    std::vector<std::string> ids;
    std::vector<const char*> idTexts;  // into ids
    std::vector<std::int32_t> xy;
    std::vector<std::uint64_t> covered;

    PluginSensors() = default;
    PluginSensors(const PluginSensors&) = delete;  // idTexts point into ids
    PluginSensors& operator=(const PluginSensors&) = delete;
    PluginSensors(PluginSensors&&) = default;  // a moved vector keeps its elements where they are
};
PluginSensors pluginSensorsOf(const PlacementRecord& record);
