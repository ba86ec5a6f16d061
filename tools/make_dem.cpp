// make_dem: writes a synthetic hilly terrain model as a GeoTIFF in a real
// projected coordinate system (a UTM zone by default): the Gaussian hills and
// valleys of make_graph.py's sites, as a raster of heights that trelk-graph
// reads. The output depends only on the options (and the seed).
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Options {
    int width = 100;
    int height = 80;
    double cellSize = 10.0;
    double originX = 400000.0;  // top left corner, metres
    double originY = 5170000.0;
    int epsg = 32632;  // WGS 84 / UTM zone 32N
    std::uint64_t seed = 1;
    int hills = 6;
    double relief = 0.12;  // largest hill or valley as a fraction of the longer side
    double base = 800.0;   // height of flat ground, metres
    double lake = 0.0;     // the lowest fraction of cells holds no data
    std::string output;
};

// SplitMix64: a small generator whose sequence is the same on every platform.
struct SplitMix {
    std::uint64_t state;
    double uniform(double low, double high) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return low + (high - low) * static_cast<double>(z >> 11) * 0x1.0p-53;
    }
};

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "make_dem: %s\n"
                 "Usage: make_dem --output FILE.tif [--width 100] [--height 80] [--cell-size 10]\n"
                 "       [--origin 400000 5170000] [--epsg 32632] [--seed 1] [--hills 6]\n"
                 "       [--relief 0.12] [--base 800] [--lake 0]\n"
                 "Writes a GeoTIFF of Gaussian hills and valleys (Float32 heights in metres,\n"
                 "top left corner at the origin, no-data value -9999); --lake F leaves the\n"
                 "lowest fraction F of the cells without data.\n",
                 problem.c_str());
    std::exit(2);
}

double number(int& at, int argc, char** argv) {
    if (at + 1 >= argc) usage(std::string(argv[at]) + " needs a value");
    char* end = nullptr;
    const double value = std::strtod(argv[++at], &end);
    if (end == argv[at] || *end != '\0' || !std::isfinite(value)) usage(std::string("not a number: ") + argv[at]);
    return value;
}

Options readOptions(int argc, char** argv) {
    Options options;
    for (int at = 1; at < argc; ++at) {
        const std::string name = argv[at];
        if (name == "--output" && at + 1 < argc) {
            options.output = argv[++at];
        } else if (name == "--width") {
            options.width = static_cast<int>(number(at, argc, argv));
        } else if (name == "--height") {
            options.height = static_cast<int>(number(at, argc, argv));
        } else if (name == "--cell-size") {
            options.cellSize = number(at, argc, argv);
        } else if (name == "--origin") {
            options.originX = number(at, argc, argv);
            options.originY = number(at, argc, argv);
        } else if (name == "--epsg") {
            options.epsg = static_cast<int>(number(at, argc, argv));
        } else if (name == "--seed") {
            options.seed = static_cast<std::uint64_t>(number(at, argc, argv));
        } else if (name == "--hills") {
            options.hills = static_cast<int>(number(at, argc, argv));
        } else if (name == "--relief") {
            options.relief = number(at, argc, argv);
        } else if (name == "--base") {
            options.base = number(at, argc, argv);
        } else if (name == "--lake") {
            options.lake = number(at, argc, argv);
        } else {
            usage("unknown option or missing value: " + name);
        }
    }
    if (options.output.empty()) usage("--output is required");
    if (options.width < 2 || options.height < 2 || options.width > 100000 || options.height > 100000) {
        usage("--width and --height must be from 2 to 100000");
    }
    if (!(options.cellSize > 0)) usage("--cell-size must be above 0");
    if (options.hills < 0 || options.hills > 20) usage("--hills must be from 0 to 20");
    if (!(options.lake >= 0 && options.lake < 1)) usage("--lake must be from 0 to below 1");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = readOptions(argc, argv);
    const double extent = options.cellSize * (std::max(options.width, options.height) - 1);
    SplitMix random{options.seed};
    struct Hill {
        double cx, cy, height, sigma;
    };
    std::vector<Hill> hills;
    for (int i = 0; i < options.hills; ++i) {
        Hill hill{};
        hill.cx = random.uniform(-0.1, 1.1) * extent;
        hill.cy = random.uniform(-0.1, 1.1) * extent;
        hill.height = random.uniform(-0.6, 1.0) * options.relief * extent;
        hill.sigma = random.uniform(0.12, 0.35) * extent;
        hills.push_back(hill);
    }
    const std::size_t cells = static_cast<std::size_t>(options.width) * options.height;
    std::vector<float> heights(cells);
    for (int row = 0; row < options.height; ++row) {
        for (int column = 0; column < options.width; ++column) {
            // Metres east and north of the bottom left cell's centre.
            const double x = column * options.cellSize;
            const double y = (options.height - 1 - row) * options.cellSize;
            double h = options.base;
            for (const Hill& hill : hills) {
                const double d2 = (x - hill.cx) * (x - hill.cx) + (y - hill.cy) * (y - hill.cy);
                h += hill.height * std::exp(-d2 / (2 * hill.sigma * hill.sigma));
            }
            heights[static_cast<std::size_t>(row) * options.width + column] = static_cast<float>(h);
        }
    }
    constexpr float noData = -9999.0f;
    if (options.lake > 0) {
        std::vector<float> sorted = heights;
        const std::size_t below = static_cast<std::size_t>(options.lake * static_cast<double>(cells));
        std::nth_element(sorted.begin(), sorted.begin() + below, sorted.end());
        const float level = sorted[below];
        for (float& h : heights) {
            if (h < level) h = noData;
        }
    }

    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* const creation[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=NO", nullptr};
    GDALDataset* dataset = driver->Create(options.output.c_str(), options.width, options.height, 1, GDT_Float32,
                                          const_cast<char**>(creation));
    if (dataset == nullptr) {
        std::fprintf(stderr, "make_dem: cannot create %s: %s\n", options.output.c_str(), CPLGetLastErrorMsg());
        return 1;
    }
    double transform[6] = {options.originX, options.cellSize, 0.0, options.originY, 0.0, -options.cellSize};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference reference;
    if (reference.importFromEPSG(options.epsg) != OGRERR_NONE) {
        std::fprintf(stderr, "make_dem: unknown EPSG code %d\n", options.epsg);
        GDALClose(dataset);
        return 2;
    }
    dataset->SetSpatialRef(&reference);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    band->SetNoDataValue(noData);
    band->SetUnitType("m");
    const CPLErr written = band->RasterIO(GF_Write, 0, 0, options.width, options.height, heights.data(), options.width,
                                          options.height, GDT_Float32, 0, 0, nullptr);
    GDALClose(dataset);
    if (written != CE_None) {
        std::fprintf(stderr, "make_dem: cannot write %s: %s\n", options.output.c_str(), CPLGetLastErrorMsg());
        return 1;
    }
    return 0;
}
