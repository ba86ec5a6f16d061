// What a map says about a coordinate system: its name and whether its coordinates are metres, read without GDAL.
#pragma once

#include <string>

struct CrsLabel {
    std::string name;     // as the definition names it; empty when it names none
    bool metres = false;  // a projected system whose coordinates are metres
    bool known() const { return !name.empty() || metres; }
};

// The label of a definition as trelk-graph and GIS files write it (WKT 1 or
// 2): its first quoted name, and metres when the top element is a projected
// system whose length unit is the metre. A short one-line definition that is
// no WKT ("EPSG:32632") is its own name, its unit unknown. Anything else,
// empty text or text that cannot be read gives an empty label; it never fails.
CrsLabel crsLabelOf(const std::string& definition);
