/*
 * Reads points from vector files through GDAL, and turns sensors into a set of files handed back
 * as paths and bytes. Reading goes from file to layer to feature to point and moves each point
 * into the graph's system when its layer names one. Writing lets the path's ending choose the
 * driver, fills a dataset in GDAL's memory file system, closes it and only then collects the
 * bytes. Both directions hold a QuietGdalErrors while they call GDAL, so that its last message can
 * go into the TerrainError they throw.
 */
#include "terrain/position_files.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include "io/file_ending.h"
#include "io/input_error.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

// Closes the dataset on every way out of a scope, a thrown error included. For a dataset being
// written, closing also flushes what the driver still holds.
struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// More positions than this are no sensor layout: a file that holds them is
// refused before it fills the memory.
constexpr std::size_t maxPositions = 10'000'000;

// Flattening drops the Z and M variants, so a layer of points with heights counts as points. A
// layer of unknown type may mix geometries and is let in; readVectorPositions then checks each
// feature and throws on a line there, while a layer declared as lines is passed over.
bool pointType(OGRwkbGeometryType type) {
    const OGRwkbGeometryType flat = wkbFlatten(type);
    return flat == wkbPoint || flat == wkbMultiPoint || flat == wkbUnknown;
}

OGRSpatialReference wgs84() {
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    // EPSG:4326 puts latitude first. This order makes x the longitude and y the latitude, as the
    // code below passes them; without it the two would be swapped.
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

// A folder of GDAL's memory file system of its own for each set written,
// removed with what it holds once the set is handed out (or not made).
struct MemoryFolder {
    MemoryFolder() {
        // The memory file system is shared by the whole process, so the counter keeps two sets of
        // the same file name apart, also across threads. In process 4711 the first two folders end
        // in _4711_0 and _4711_1.
        static std::atomic<unsigned> next{0};
        path = "/vsimem/trelk_positions_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
    }
    ~MemoryFolder() { VSIRmdirRecursive(path.c_str()); }
    // A copy would remove the same folder a second time, perhaps while the other object still
    // needs it.
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    std::string path;
};

}  // namespace

std::vector<VectorPosition> readVectorPositions(const std::string& path, const std::string& what,
                                                const std::string& crs) {
    ensureGdalRegistered();
    QuietGdalErrors quiet;
    const std::string named = "the " + what + " " + quotedText(path);
    // Asked before GDAL opens the path; a text that is not empty is the reason for refusing it.
    const std::string unsafe = gdalInputProblem(path);
    if (!unsafe.empty()) throw TerrainError{named + " cannot be read: " + unsafe};
    Dataset dataset(GDALDataset::FromHandle(GDALOpenEx(
        path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr)));
    if (!dataset) {
        throw TerrainError{
            named + " cannot be read: " +
            printableText(tidyGdalMessage(quiet.lastMessage(), path, "not a vector file that GDAL reads"))};
    }
    // Stays null when crs is empty. That becomes an error only at a layer that names a system of
    // its own.
    std::unique_ptr<OGRSpatialReference> target;
    if (!crs.empty()) {
        target = spatialReferenceFromText(crs);
        if (!target) throw TerrainError{"the graph's coordinate system cannot be read"};
    }
    // A GPX file's waypoints are the positions; its tracks and routes are the way there.
    const bool gpx = std::string(dataset->GetDriverName()) == "GPX";
    std::vector<VectorPosition> positions;
    for (OGRLayer* layer : dataset->GetLayers()) {
        // In a GPX file the layer's name decides, not its type: the points of tracks and routes
        // are point layers too and would pass pointType.
        if (gpx ? std::string(layer->GetName()) != "waypoints" : !pointType(layer->GetGeomType())) continue;
        const std::string layerName = named + ", layer " + quotedText(layer->GetName());
        std::unique_ptr<OGRCoordinateTransformation> move;
        // A layer without a system leaves move null, and its coordinates are kept as they stand.
        if (std::unique_ptr<OGRSpatialReference> source = copiedSpatialReference(layer->GetSpatialRef())) {
            if (!target) {
                throw TerrainError{layerName + " is in " + describeCrs(*source) +
                                   ", but the graph has no coordinate system to move it into: put it beside the "
                                   "graph as its .prj file, or give --crs"};
            }
            move = transformation(*source, *target);
            if (!move) {
                throw TerrainError{layerName + " is in " + describeCrs(*source) +
                                   ", which cannot be transformed into the graph's coordinate system"};
            }
        }
        // Counts from 1 in reading order and starts again in each layer, so it is not the
        // feature's id in the file.
        std::size_t feature = 0;
        for (const auto& row : *layer) {
            ++feature;
            const std::string where = layerName + ", feature " + std::to_string(feature);
            const OGRGeometry* geometry = row->GetGeometryRef();
            // One feature without a position refuses the whole file rather than being skipped, so
            // positions cannot silently go missing.
            if (geometry == nullptr || geometry->IsEmpty()) throw TerrainError{where + " has no position"};
            // These pointers lead into the geometry that row owns, so they must be used before the
            // loop moves to the next feature.
            std::vector<const OGRPoint*> points;
            if (wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
                points.push_back(geometry->toPoint());
            } else if (wkbFlatten(geometry->getGeometryType()) == wkbMultiPoint) {
                for (const OGRGeometry* part : *geometry->toMultiPoint()) points.push_back(part->toPoint());
            } else {
                throw TerrainError{where + " is a " + std::string(geometry->getGeometryName()) + ", not a point"};
            }
            for (const OGRPoint* point : points) {
                // Tested before the push and counted over all layers: the 10,000,000th position is
                // still taken, the next one throws.
                if (positions.size() == maxPositions) {
                    throw TerrainError{named + " holds more than " + std::to_string(maxPositions) + " positions"};
                }
                VectorPosition position;
                // Both pairs start equal. Transform overwrites only x and y in place, so givenX
                // and givenY keep the file's own values.
                position.givenX = position.x = point->getX();
                position.givenY = position.y = point->getY();
                if (move && !move->Transform(1, &position.x, &position.y)) {
                    throw TerrainError{where +
                                       ": the position cannot be transformed into the graph's coordinate "
                                       "system"};
                }
                positions.push_back(position);
            }
        }
    }
    // Also reached when every layer was passed over, as in a file of lines alone.
    if (positions.empty()) throw TerrainError{named + " holds no points"};
    return positions;
}

// The names must be GDAL's own short driver names: sensorPositionFiles looks the driver up by them
// and compares against them to choose the options, fields and coordinate system.
std::string positionDriverFor(const std::string& path) {
    const std::string ending = lowerCaseEnding(path);
    if (ending == ".gpx") return "GPX";
    if (ending == ".gpkg") return "GPKG";
    if (ending == ".kml") return "KML";
    if (ending == ".shp") return "ESRI Shapefile";
    if (ending == ".geojson") return "GeoJSON";
    if (ending == ".fgb") return "FlatGeobuf";
    return "";
}

std::vector<PositionFile> sensorPositionFiles(const std::string& path, const std::string& crs,
                                              const std::vector<GeoJsonSensor>& sensors,
                                              const std::vector<double>& heights) {
    ensureGdalRegistered();
    QuietGdalErrors quiet;
    const std::string driverName = positionDriverFor(path);
    if (driverName.empty()) {
        throw TerrainError{"the positions file " + quotedText(path) +
                           " must end in .gpx, .gpkg, .kml, .shp, .geojson or .fgb (the ending chooses the format)"};
    }
    const std::unique_ptr<OGRSpatialReference> graphSystem = spatialReferenceFromText(crs);
    if (!graphSystem) throw TerrainError{"the graph's coordinate system cannot be read"};
    // GPX, KML and GeoJSON hold longitude and latitude; the others the graph's own coordinates.
    const bool lonLat = driverName == "GPX" || driverName == "KML" || driverName == "GeoJSON";
    const OGRSpatialReference lonLatSystem = wgs84();
    // A copy: GDAL takes the layer's system as one it may change.
    OGRSpatialReference fileSystem = lonLat ? lonLatSystem : *graphSystem;
    // Null for the formats that keep the graph's coordinates, which are then written unchanged.
    std::unique_ptr<OGRCoordinateTransformation> move;
    if (lonLat) {
        move = transformation(*graphSystem, lonLatSystem);
        if (!move) {
            throw TerrainError{"the coordinate system " + describeCrs(*graphSystem) +
                               " cannot be transformed to longitude and latitude"};
        }
    }
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
    if (driver == nullptr) throw TerrainError{"this GDAL has no " + driverName + " driver"};

    // Declared outside the block that holds the dataset, so on a throw the dataset is closed first
    // and the folder removed after it.
    const MemoryFolder memory;
    const std::string& folder = memory.path;
    // Only the file name is used in memory. The directory part of path is put back when the files
    // are collected.
    const std::string memoryPath = folder + "/" + std::filesystem::path(path).filename().string();
    const bool withHeights = !heights.empty();
    {
        // The dataset lives only inside these braces. It must be closed before the folder is read
        // below, or the files could lack what the driver writes on closing.
        char** options = nullptr;
        if (driverName == "GeoJSON") options = CSLSetNameValue(options, "RFC7946", "YES");
        Dataset dataset(driver->Create(memoryPath.c_str(), 0, 0, 0, GDT_Unknown, options));
        CSLDestroy(options);
        if (!dataset) {
            throw TerrainError{"the positions file cannot be made: " +
                               printableText(tidyGdalMessage(quiet.lastMessage(), memoryPath, "GDAL refused"))};
        }
        const bool gpx = driverName == "GPX";
        // FlatGeobuf's spatial index would sort the sensors; they keep the order of their ids.
        char** layerOptions = driverName == "FlatGeobuf" ? CSLSetNameValue(nullptr, "SPATIAL_INDEX", "NO") : nullptr;
        // "waypoints" is also the layer name readVectorPositions looks for in a GPX file.
        OGRLayer* layer = dataset->CreateLayer(gpx ? "waypoints" : "sensors", &fileSystem, wkbPoint, layerOptions);
        CSLDestroy(layerOptions);
        if (layer == nullptr) throw TerrainError{"the positions file cannot be made: GDAL made no layer"};
        // A field by its name, made when the driver has none of that name
        // (a GPX waypoint has name and ele, a KML placemark Name); by its
        // index, since a format may shorten names (a Shapefile's ten letters).
        const auto field = [layer](const char* name, OGRFieldType type) {
            const int known = layer->GetLayerDefn()->GetFieldIndex(name);
            if (known >= 0) return known;
            OGRFieldDefn definition(name, type);
            if (layer->CreateField(&definition) != OGRERR_NONE) return -1;
            // A created field is appended, so it is the last one. Looking it up again by name
            // could miss: "covered_points" has fourteen characters, more than a Shapefile keeps.
            return layer->GetLayerDefn()->GetFieldCount() - 1;
        };
        const int nameField = field(gpx ? "name" : driverName == "KML" ? "Name" : "id", OFTString);
        const int coveredField = gpx ? -1 : field("covered_points", OFTInteger64);
        const int heightField = withHeights ? field(gpx ? "ele" : "height", OFTReal) : -1;
        // An index of -1 also marks a field that is not wanted, so each is a failure only where
        // the field was asked for.
        if (nameField < 0 || (!gpx && coveredField < 0) || (withHeights && heightField < 0)) {
            throw TerrainError{"the positions file cannot be made: GDAL refused a field"};
        }
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const GeoJsonSensor& sensor = sensors[i];
            double x = sensor.location.x;
            double y = sensor.location.y;
            if (move && !move->Transform(1, &x, &y)) {
                throw TerrainError{"sensor " + sensor.id +
                                   " cannot be transformed to longitude and latitude from the graph's coordinates"};
            }
            // Built from the layer's definition, so all fields must have been created before the
            // first feature.
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField(nameField, sensor.id.c_str());
            if (coveredField >= 0) feature.SetField(coveredField, static_cast<GIntBig>(sensor.coveredPoints));
            // Heights are matched to sensors by index, hence the need for one per sensor.
            if (heightField >= 0) feature.SetField(heightField, heights[i]);
            OGRPoint point(x, y);
            // SetGeometry stores a copy, so the local point may end with this pass.
            feature.SetGeometry(&point);
            if (layer->CreateFeature(&feature) != OGRERR_NONE) {
                throw TerrainError{"the positions file cannot be made: " +
                                   printableText(tidyGdalMessage(quiet.lastMessage(), memoryPath, "GDAL refused"))};
            }
        }
    }
    // Everything the driver made, handed out under the names beside path.
    std::vector<PositionFile> files;
    // The list is null when there is nothing to read; the loop then does not run and the empty
    // check below throws.
    char** names = VSIReadDir(folder.c_str());
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
        const std::string inMemory = folder + "/" + *name;
        vsi_l_offset length = 0;
        // FALSE leaves the buffer with the memory file system. The bytes must therefore be copied
        // before memory removes the folder at the end of the function.
        GByte* bytes = VSIGetMemFileBuffer(inMemory.c_str(), &length, FALSE);
        PositionFile file;
        // For the path out/site.shp, the names site.shp and site.dbf become out/site.shp and
        // out/site.dbf.
        file.path = (std::filesystem::path(path).parent_path() / *name).string();
        if (bytes != nullptr) file.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        files.push_back(std::move(file));
    }
    CSLDestroy(names);
    if (files.empty()) throw TerrainError{"the positions file cannot be made: GDAL wrote nothing"};
    return files;
}
