// The relief under a map: a small grid of terrain heights in map coordinates, and its hillshade.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// At most this many cells along either side: a map's relief stays small.
constexpr std::int32_t largestReliefSide = 256;

struct MapRelief {
    std::int32_t width = 0;                         // cells per row
    std::int32_t height = 0;                        // rows
    std::vector<float> heights;                     // metres, row by row from the top (the largest y); NaN: no data
    double minX = 0, minY = 0, maxX = 0, maxY = 0;  // the outer edges of the grid, in map coordinates
    bool empty() const { return width == 0 && height == 0 && heights.empty(); }
};

// Throws TrelkError (invalid input) saying what makes the relief unusable:
// sizes that do not match or exceed largestReliefSide, an extent that is not
// finite or has no area, infinite heights.
void requireUsableRelief(const MapRelief& relief);

// Whether requireUsableRelief accepts the relief.
bool reliefUsable(const MapRelief& relief);

// The grey level (0 black to 255 white) of each cell of a hillshade lit from
// the north-west, 45 degrees above the horizon, as cartographers light a
// map: level ground is 180, slopes facing the light are lighter. Cells
// without data are 0; slopes use the neighbours that hold data.
std::vector<std::uint8_t> reliefShade(const MapRelief& relief);
