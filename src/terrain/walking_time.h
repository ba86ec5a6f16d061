// Walking times: Tobler's hiking function, and the time of every move between neighbouring cells of a terrain model.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "terrain/dem_raster.h"
#include "terrain/graph_points.h"

// Tobler's hiking function: walking speed 6 exp(-3.5 |slope + 0.05|) km/h,
// fastest (6 km/h) slightly downhill. As time: 0.6 exp(3.5 |slope + 0.05|)
// seconds per metre of horizontal distance.
inline constexpr double toblerSecondsPerMetre = 0.6;
inline constexpr double toblerDecay = 3.5;
inline constexpr double toblerOffset = 0.05;

// A move slower than this many times the fastest pace (a slope above
// about 3.9, 76 degrees) is a cliff: it is not walked at all. This also keeps
// every finite time within a range the searches' buckets can count.
inline constexpr double cliffFactor = 1e6;

// The seconds to walk `length` horizontal metres while climbing `rise`
// metres (negative: descending).
double toblerSeconds(double length, double rise);

// The moves from a cell: the 8 neighbours and the 8 knight moves. Knight
// moves let a path run at 26.6 degrees as well as 0 and 45, so a straight
// line across the grid is at most 2.7 % longer than the path that follows
// the moves (with 8 moves alone, up to 8.2 %), for twice the work of 8 moves.
inline constexpr int moveCount = 16;
struct Move {
    std::int32_t dx;  // columns
    std::int32_t dy;  // rows
};
extern const std::array<Move, moveCount> moves;

// The model's cells with a border of two cells without data around them,
// so that no move needs a bounds check, and the seconds of every move.
struct MoveGraph {
    std::int32_t width = 0;   // padded: the model's width + 4
    std::int32_t height = 0;  // padded: the model's height + 4
    // seconds[cell * moveCount + m]: the time of move m from the padded cell,
    // +infinity where the move is not allowed.
    std::vector<float> seconds;
    std::array<std::int64_t, moveCount> offsets{};  // padded index difference of each move
};

inline constexpr std::int32_t moveBorder = 2;

// The padded index of the model's cell (row * width + column).
std::uint32_t paddedCell(const MoveGraph& graph, std::uint32_t cell, std::int32_t modelWidth);

// The time of every move between cells holding data, each on its own
// slope: horizontal length between the cells' centres in the map grid,
// rise between their heights. A move may not cross a cell without data:
// a move steeper than a cliff is not allowed either;
// a knight move passes through the two cells beside its line, which must
// hold data, and is timed as two halves meeting between those two cells at
// their mean height; a diagonal move touches its two side cells only at a corner,
// and needs one of them (so two cells without data meeting at a corner
// still form a wall).
MoveGraph buildMoveGraph(const DemRaster& raster, const MapGrid& grid);
