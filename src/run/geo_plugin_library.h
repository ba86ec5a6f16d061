// trelk_geo, the plugin that does what needs GDAL, loaded once and only when a run asks for what it does.
#pragma once

#include <string>

// The plugin as loaded from beside the running executable (or the module
// that holds this code): its handle for dlsym, or nullptr with why not.
struct GeoPluginLibrary {
    void* handle = nullptr;
    std::string path;     // where it was looked for
    std::string problem;  // why it could not be loaded, one clause without a full stop; empty when loaded
};

// Loads the plugin the first time it is called (from any thread), checking
// the file before the loader maps it, and gives the same answer after.
const GeoPluginLibrary& geoPluginLibrary();
