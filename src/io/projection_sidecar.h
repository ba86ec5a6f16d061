// Where a graph file's coordinate system lies: the .prj beside it, named as GDAL's CSV reader looks for it.
#pragma once

#include <optional>
#include <string>

// The graph's path without its ending, and without a compression ending
// (.gz, .zst, in any case) and the ending before it, with ".prj" added:
// site.prj for site.csv, site.csv.gz and site.csv.zst; the file holds the
// system as WKT. GDAL (and so desktop GIS) reads site.prj with site.csv.
std::string projectionSidecarPath(const std::string& graphPath);

// The name earlier versions wrote, the graph's whole path with ".prj"
// added (site.csv.prj); still read when the other is not there.
inline std::string legacyProjectionSidecarPath(const std::string& graphPath) { return graphPath + ".prj"; }

// The coordinate system file of a graph as read: the path read and its text,
// or both empty when neither name holds a regular file. Only a regular file
// is read, and only its first MiB (a definition takes a few KiB): a FIFO or
// a device beside the graph must not hang the run or fill its memory.
struct ProjectionSidecar {
    std::string path;
    std::string text;
    // When both names hold files whose texts differ (leading and trailing
    // white space aside): the other one, which was not read.
    std::string conflictingPath;
};

// The first MiB of path when it is a regular file; nullopt otherwise.
std::optional<std::string> coordinateSystemFileText(const std::string& path);

// projectionSidecarPath's file when it is there, else the legacy name's.
ProjectionSidecar readProjectionSidecar(const std::string& graphPath);
