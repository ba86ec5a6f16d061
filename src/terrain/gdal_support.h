// What the terrain code needs around GDAL: one registration of its drivers, its error messages, coordinate systems from text.
#pragma once

#include <memory>
#include <string>

#include <ogr_spatialref.h>

// Registers GDAL's drivers once per process; safe from any thread.
void ensureGdalRegistered();

// While one lives, GDAL's messages on this thread are kept instead of printed;
// lastMessage() gives the last one (empty when there was none).
struct QuietGdalErrors {
    QuietGdalErrors();
    ~QuietGdalErrors();
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;
    std::string lastMessage() const;
};

// GDAL's message as the end of one of ours: without a leading "path: " and
// without a final full stop; `fallback` when the message is empty.
std::string tidyGdalMessage(std::string message, const std::string& path, const std::string& fallback);

// Why GDAL must not open path, or empty: the file itself, a side file GDAL
// reads beside it (existingSideFiles) or a source a VRT names (nested ones
// too) is a pipe, a device or a socket, on which GDAL's open would wait for
// ever or read without end. GDAL's virtual paths (/vsi...) and directories
// (some formats are folders) are left to GDAL; a missing file is left to
// GDAL's own message. One clause, without a full stop.
std::string gdalInputProblem(const std::string& path);

// A coordinate system from WKT, "EPSG:nnnn" or any other definition GDAL
// takes that needs neither a file nor the network, with x/y (longitude,
// latitude) axis order. nullptr when the text defines none.
std::unique_ptr<OGRSpatialReference> spatialReferenceFromText(const std::string& text);

// The same, from a coordinate system GDAL handed out (nullptr stays nullptr).
std::unique_ptr<OGRSpatialReference> copiedSpatialReference(const OGRSpatialReference* source);

// Whether two definitions (spatialReferenceFromText) name the same system,
// whatever their dialects (WKT 1, ESRI's, WKT 2, an EPSG code) and names;
// false when either defines none.
bool sameCoordinateSystem(const std::string& a, const std::string& b);

// WKT 1 when the system can be told in it, else WKT 2 (2019); one line.
std::string wktOf(const OGRSpatialReference& reference);

// The name GDAL gives it ("WGS 84 / UTM zone 32N"), with "EPSG:nnnn" when it has that code.
std::string describeCrs(const OGRSpatialReference& reference);

// A transformation from one system to another, both in x/y axis order;
// nullptr when GDAL knows none.
std::unique_ptr<OGRCoordinateTransformation> transformation(const OGRSpatialReference& from,
                                                            const OGRSpatialReference& to);
