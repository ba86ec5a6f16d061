// Small inputs shared by several test programs.
#pragma once

#include <string>

// Four points on a line, (0,0) to (3,0), with a row between every two of
// them. Means: (0,0) 2, (1,0) 5/3, (2,0) 4/3, (3,0) 6.7/3, so the ranking
// starts (3,0), (0,0); with 2 sensors each covers its one nearest neighbour,
// (3,0) covers (2,0) and (0,0) covers (1,0): the first placement overlaps 0.
std::string fourPointLineGraph();
