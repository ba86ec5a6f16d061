/*
 * Checks a grid of terrain heights and computes its hillshade. One function finds the first fault
 * of a relief, and both the throwing and the yes-or-no check rest on it, so they cannot disagree.
 * Shading runs the same check first, then derives a slope from each cell's neighbours and compares
 * it with a fixed light direction.
 */
#include "io/map_relief.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/error.h"

namespace {

// What makes the relief unusable, or empty.
std::string reliefFault(const MapRelief& relief) {
    // Comes first because the product below relies on it: a negative side converted to size_t
    // would become huge.
    if (relief.width <= 0 || relief.height <= 0 || relief.width > largestReliefSide ||
        relief.height > largestReliefSide) {
        return "the relief must have 1 to " + std::to_string(largestReliefSide) + " cells along each side";
    }
    if (relief.heights.size() != static_cast<std::size_t>(relief.width) * relief.height) {
        return "the relief's heights do not fill its grid";
    }
    for (const double edge : {relief.minX, relief.minY, relief.maxX, relief.maxY}) {
        if (!std::isfinite(edge)) return "the relief's extent is not finite";
    }
    if (!(relief.maxX > relief.minX && relief.maxY > relief.minY)) return "the relief's extent has no area";
    // NaN passes, as it marks a cell without data. An infinite height would make the slopes
    // infinite or NaN, and no grey level could follow.
    for (const float h : relief.heights) {
        if (std::isinf(h)) return "the relief holds an infinite height";
    }
    return "";
}

}  // namespace

void requireUsableRelief(const MapRelief& relief) {
    const std::string fault = reliefFault(relief);
    if (!fault.empty()) throw TrelkError(ErrorKind::invalidInput, fault);
}

bool reliefUsable(const MapRelief& relief) { return reliefFault(relief).empty(); }

std::vector<std::uint8_t> reliefShade(const MapRelief& relief) {
    const std::int32_t w = relief.width;
    const std::int32_t h = relief.height;
    std::vector<std::uint8_t> grey(relief.heights.size(), 0);
    // An unusable relief gives zeros, one per stored height, instead of an exception.
    if (!reliefUsable(relief)) return grey;
    const double cellX = (relief.maxX - relief.minX) / w;
    const double cellY = (relief.maxY - relief.minY) / h;
    const auto at = [&](std::int32_t column, std::int32_t row) {
        return static_cast<double>(relief.heights[static_cast<std::size_t>(row) * w + column]);
    };
    // Checks the bounds before reading the height, since at does no checking of its own.
    const auto holds = [&](std::int32_t column, std::int32_t row) {
        return column >= 0 && column < w && row >= 0 && row < h && !std::isnan(at(column, row));
    };
    // The slope along one direction: across both neighbours, or to the one
    // that holds data, or none.
    const auto slope = [&](std::int32_t column, std::int32_t row, std::int32_t dc, std::int32_t dr, double cell) {
        const bool before = holds(column - dc, row - dr);
        const bool after = holds(column + dc, row + dr);
        // Both neighbours lie two cells apart: heights 10 and 14 with cells 2 wide give (14 - 10)
        // / 4 = 1. At an edge or beside a gap the distance is one cell.
        if (before && after) return (at(column + dc, row + dr) - at(column - dc, row - dr)) / (2 * cell);
        if (after) return (at(column + dc, row + dr) - at(column, row)) / cell;
        if (before) return (at(column, row) - at(column - dc, row - dr)) / cell;
        return 0.0;
    };
    // The light: from azimuth 315 degrees (north-west), 45 degrees up; x east, y north, z up.
    const double altitude = std::numbers::pi / 4;
    // Azimuth runs clockwise from north, so the sine gives the east part and the cosine the north
    // part: lx = -0.5, ly = 0.5, lz about 0.707.
    const double azimuth = 7 * std::numbers::pi / 4;
    const double lx = std::cos(altitude) * std::sin(azimuth);
    const double ly = std::cos(altitude) * std::cos(azimuth);
    const double lz = std::sin(altitude);
    for (std::int32_t row = 0; row < h; ++row) {
        for (std::int32_t column = 0; column < w; ++column) {
            if (!holds(column, row)) continue;
            const double dzdx = slope(column, row, 1, 0, cellX);
            const double dzdy = -slope(column, row, 0, 1, cellY);  // rows run southwards
            // The cosine of the angle between the light and the surface normal (-dzdx, -dzdy, 1).
            // Ground rising eastwards at slope 1 faces west: (0.5 + 0.707) / 1.414 = 0.854, which
            // gives grey 217.
            const double lit = (-dzdx * lx - dzdy * ly + lz) / std::sqrt(dzdx * dzdx + dzdy * dzdy + 1);
            // Level ground (lit = sin 45 degrees) comes out at 180 of 255.
            const double level = std::clamp(180.0 * std::max(lit, 0.0) / lz, 0.0, 255.0);
            // The clamp above keeps the rounded value within a byte. Ground turned away from the
            // light also ends at 0, like a cell without data.
            grey[static_cast<std::size_t>(row) * w + column] = static_cast<std::uint8_t>(std::lround(level));
        }
    }
    return grey;
}
