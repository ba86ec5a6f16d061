#include "run/geo_plugin.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>

#include "io/sensor_ids.h"
#include "io/trusted_library.h"

namespace {

// The directory of the file that holds this code: the shared object (the
// Python module) as the loader mapped it, or, in the executable, the running
// executable itself. Never argv[0] or the working directory: anyone who can
// put a file there could have it loaded and run.
std::filesystem::path ownDirectory() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&ownDirectory), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] == '/') {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::canonical(map->l_name, error);
        if (!error) return self.parent_path();
    }
    // The executable's own entry in the loader's list has no name.
    std::error_code error;
    return std::filesystem::canonical("/proc/self/exe", error).parent_path();
}

}  // namespace

const GeoPlugin& geoPlugin() {
    static const GeoPlugin plugin = [] {
        GeoPlugin loaded;
        const std::string path = (ownDirectory() / geoPluginFileName).string();
        const std::string cannot = "the GIS support (" + path + ") cannot be loaded: ";
        // What is loaded is the file that was checked, through its descriptor.
        TrustedLibraryFile file = openTrustedLibrary(path);
        if (file.descriptor < 0) {
            loaded.failure = cannot + file.problem;
            return loaded;
        }
        void* handle = ::dlopen(loadPathOf(file.descriptor).c_str(), RTLD_NOW | RTLD_LOCAL);
        closeTrustedLibrary(file);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            loaded.failure = cannot + (reason ? reason : "unknown");
            return loaded;
        }
        loaded.crsProblem = reinterpret_cast<GeoCrsProblemFunction>(::dlsym(handle, geoCrsProblemSymbol));
        loaded.placement = reinterpret_cast<GeoPlacementFunction>(::dlsym(handle, geoPlacementSymbol));
        loaded.readPositions = reinterpret_cast<GeoReadPositionsFunction>(::dlsym(handle, geoReadPositionsSymbol));
        loaded.positionFiles = reinterpret_cast<GeoPositionFilesFunction>(::dlsym(handle, geoPositionFilesSymbol));
        loaded.free = reinterpret_cast<GeoFreeFunction>(::dlsym(handle, geoFreeSymbol));
        loaded.mapRelief = reinterpret_cast<GeoMapReliefFunction>(::dlsym(handle, geoMapReliefSymbol));
        loaded.mapPolygons = reinterpret_cast<GeoMapPolygonsFunction>(::dlsym(handle, geoMapPolygonsSymbol));
        loaded.freeNumbers = reinterpret_cast<GeoFreeNumbersFunction>(::dlsym(handle, geoFreeNumbersSymbol));
        if (loaded.crsProblem == nullptr || loaded.placement == nullptr || loaded.readPositions == nullptr ||
            loaded.positionFiles == nullptr || loaded.free == nullptr || loaded.mapRelief == nullptr ||
            loaded.mapPolygons == nullptr || loaded.freeNumbers == nullptr) {
            loaded.failure = "the GIS support (" + path + ") lacks its functions";
        }
        return loaded;
    }();
    return plugin;
}

PluginSensors pluginSensorsOf(const PlacementRecord& record) {
    const PointList& locations = record.report.locations;
    const std::size_t n = locations.size();
    PluginSensors sensors;
    for (std::size_t i = 0; i < n; ++i) sensors.ids.push_back(sensorId(i));
    for (std::size_t i = 0; i < n; ++i) {
        sensors.idTexts.push_back(sensors.ids[i].c_str());
        sensors.xy.push_back(locations[i].x);
        sensors.xy.push_back(locations[i].y);
        // The diagonal of the count matrix is each sensor's own coverage size.
        sensors.covered.push_back(record.overlapCounts.empty() ? 0 : record.overlapCounts[i * n + i]);
    }
    return sensors;
}
