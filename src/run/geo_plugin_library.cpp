#include "run/geo_plugin_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>

#include "io/trusted_library.h"
#include "model/geo_plugin_api.h"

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

const GeoPluginLibrary& geoPluginLibrary() {
    static const GeoPluginLibrary library = [] {
        GeoPluginLibrary loaded;
        loaded.path = (ownDirectory() / geoPluginFileName).string();
        // What is loaded is the file that was checked, through its descriptor.
        TrustedLibraryFile file = openTrustedLibrary(loaded.path);
        if (file.descriptor < 0) {
            loaded.problem = file.problem;
            return loaded;
        }
        loaded.handle = ::dlopen(loadPathOf(file.descriptor).c_str(), RTLD_NOW | RTLD_LOCAL);
        closeTrustedLibrary(file);
        if (loaded.handle == nullptr) {
            const char* reason = ::dlerror();
            loaded.problem = reason ? reason : "unknown";
        }
        return loaded;
    }();
    return library;
}
