#include "io/placement_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <utility>

#include "io/output_file.h"
#include "io/sensor_ids.h"

namespace {

// Distinguishable colours, none of them grey (the grid dots are grey);
// sensors beyond the twelfth reuse them in order.
constexpr const char* palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                   "#e377c2", "#bcbd22", "#17becf", "#393b79", "#e7ba52", "#637939"};
constexpr std::size_t paletteSize = sizeof(palette) / sizeof(palette[0]);

constexpr double plotLongSide = 1000.0;  // px
constexpr double minimumWidth = 800.0;   // room for the caption and legend
constexpr double headingHeight = 44.0;
constexpr double captionHeight = 120.0;
constexpr const char* fontFamily = "DejaVu Sans, Verdana, Arial, sans-serif";

const char* colourOf(std::size_t sensor) { return palette[sensor % paletteSize]; }

using Key = std::pair<std::int32_t, std::int32_t>;
Key keyOf(const Point& p) { return {p.x, p.y}; }

// A pixel value with one decimal, enough at this scale.
std::string px(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The default stream format of the console summary: 6 significant digits.
std::string summaryNumber(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The sensor IDs of the matrix header, one per sensor.
std::vector<std::string> sensorIds(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(sensorId(i));
    return ids;
}

// Where coordinates land on the page, and the sizes that follow from the
// spacing of the points.
struct Layout {
    double minX = 0, maxY = 0;  // coordinates of the plot's left and top edges
    double scale = 1;           // px per coordinate unit
    double left = 0, top = 0;   // page position of (minX, maxY)
    double plotWidth = 0, plotHeight = 0;
    double pageWidth = 0, pageHeight = 0;
    double pad = 0;  // between the outermost points and the frame
    double dotRadius = 0, tintRadius = 0, ringWidth = 0, markerRadius = 0, labelSize = 0;
    std::int64_t boxMinX = 0, boxMinY = 0, boxMaxX = 0, boxMaxY = 0;

    double pageX(const Point& p) const { return left + (p.x - minX) * scale; }
    double pageY(const Point& p) const { return top + (maxY - p.y) * scale; }  // y grows upwards
};

// The smallest positive difference between distinct sorted values, or 0.
double smallestGap(std::vector<std::int32_t> values) {
    std::sort(values.begin(), values.end());
    double gap = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double step = static_cast<double>(static_cast<std::int64_t>(values[i]) - values[i - 1]);
        if (step > 0 && (gap == 0 || step < gap)) gap = step;
    }
    return gap;
}

Layout layOut(const PlacementMap& map) {
    PointList all = map.gridPoints;
    all.insert(all.end(), map.sensors.begin(), map.sensors.end());
    for (const PointList& covered : map.coverage) all.insert(all.end(), covered.begin(), covered.end());

    Layout layout;
    if (!all.empty()) {
        layout.boxMinX = layout.boxMaxX = all.front().x;
        layout.boxMinY = layout.boxMaxY = all.front().y;
    }
    std::vector<std::int32_t> xs, ys;
    for (const Point& p : all) {
        layout.boxMinX = std::min<std::int64_t>(layout.boxMinX, p.x);
        layout.boxMaxX = std::max<std::int64_t>(layout.boxMaxX, p.x);
        layout.boxMinY = std::min<std::int64_t>(layout.boxMinY, p.y);
        layout.boxMaxY = std::max<std::int64_t>(layout.boxMaxY, p.y);
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    const double spanX = static_cast<double>(layout.boxMaxX - layout.boxMinX);
    const double spanY = static_cast<double>(layout.boxMaxY - layout.boxMinY);
    const double span = std::max(spanX, spanY);
    layout.scale = span > 0 ? plotLongSide / span : 1.0;
    layout.plotWidth = spanX * layout.scale;
    layout.plotHeight = spanY * layout.scale;
    layout.minX = static_cast<double>(layout.boxMinX);
    layout.maxY = static_cast<double>(layout.boxMaxY);

    // The cell a point owns: the even spacing of the grid points over the
    // plot, or the lattice step when that is smaller (a grid with holes),
    // but never below half the even spacing (scattered points, whose
    // smallest gaps say nothing about their spacing).
    const double count = static_cast<double>(std::max<std::size_t>(map.gridPoints.size(), 1));
    double even = 40;
    if (count >= 2 && layout.plotWidth > 0 && layout.plotHeight > 0) {
        even = std::sqrt(layout.plotWidth * layout.plotHeight / count);
    } else if (count >= 2 && span > 0) {
        even = plotLongSide / (count - 1);
    }
    double lattice = std::numeric_limits<double>::infinity();
    for (const double gap : {smallestGap(xs), smallestGap(ys)}) {
        if (gap > 0) lattice = std::min(lattice, gap * layout.scale);
    }
    const double cell = std::clamp(std::max(std::min(even, lattice), even / 2), 4.0, 80.0);

    layout.dotRadius = std::clamp(cell * 0.12, 1.2, 4.0);
    layout.tintRadius = cell * 0.42;
    layout.ringWidth = std::clamp(cell * 0.08, 1.0, 3.0);
    layout.markerRadius = std::clamp(cell * 0.45, 6.0, 18.0);
    layout.labelSize = std::clamp(cell * 0.6, 12.0, 18.0);
    layout.pad = std::max(layout.tintRadius, layout.markerRadius) + 6;

    const double margin = layout.pad + 3.5 * layout.labelSize;  // labels of sensors at the right edge fit
    layout.pageWidth = std::max(layout.plotWidth + 2 * margin, minimumWidth);
    layout.left = (layout.pageWidth - layout.plotWidth) / 2;
    layout.top = headingHeight + margin;
    layout.pageHeight = layout.top + layout.plotHeight + margin + captionHeight;
    return layout;
}

void circle(std::string& svg, double x, double y, double r, const std::string& attributes = "") {
    svg += "<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"" + px(r) + "\"" + attributes + "/>\n";
}

void text(std::string& svg, double x, double y, const std::string& content, const std::string& attributes = "") {
    svg += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + attributes + ">" + escapeXmlText(content) + "</text>\n";
}

// A disc split into equal wedges, one per colour, the first starting at the top.
void splitDisc(std::string& svg, double x, double y, double r, const std::vector<std::size_t>& sensors) {
    const double step = 2 * std::numbers::pi / static_cast<double>(sensors.size());
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        const double from = -std::numbers::pi / 2 + step * static_cast<double>(k);
        const double to = from + step;
        svg += "<path d=\"M" + px(x) + " " + px(y) + " L" + px(x + r * std::cos(from)) + " " +
               px(y + r * std::sin(from)) + " A" + px(r) + " " + px(r) + " 0 0 1 " + px(x + r * std::cos(to)) + " " +
               px(y + r * std::sin(to)) + " Z\" fill=\"" + colourOf(sensors[k]) + "\"/>\n";
    }
}

// A covered point's tint: a disc for the first twelve sensors, a square for
// the next twelve, a diamond for the twelve after, and so on, so that two
// sensors sharing a colour still look different.
void tint(std::string& svg, double x, double y, double r, std::size_t sensor) {
    const std::string fill = std::string(" class=\"covered\" fill=\"") + colourOf(sensor) + "\"";
    switch (sensor / paletteSize % 3) {
        case 0: circle(svg, x, y, r, fill); break;
        case 1: {
            const double half = r * 0.9;
            svg += "<rect x=\"" + px(x - half) + "\" y=\"" + px(y - half) + "\" width=\"" + px(2 * half) +
                   "\" height=\"" + px(2 * half) + "\"" + fill + "/>\n";
            break;
        }
        default: {
            const double reach = r * 1.15;
            svg += "<path d=\"M" + px(x) + " " + px(y - reach) + " L" + px(x + reach) + " " + px(y) + " L" + px(x) +
                   " " + px(y + reach) + " L" + px(x - reach) + " " + px(y) + " Z\"" + fill + "/>\n";
        }
    }
}

// Which sensors cover each point, in sensor order, each sensor once.
std::map<Key, std::vector<std::size_t>> coveringSensors(const PlacementMap& map) {
    std::map<Key, std::vector<std::size_t>> coveredBy;
    for (std::size_t sensor = 0; sensor < map.sensors.size() && sensor < map.coverage.size(); ++sensor) {
        for (const Point& p : map.coverage[sensor]) {
            std::vector<std::size_t>& sensors = coveredBy[keyOf(p)];
            if (sensors.empty() || sensors.back() != sensor) sensors.push_back(sensor);
        }
    }
    return coveredBy;
}

void drawCoverage(std::string& svg, const std::map<Key, std::vector<std::size_t>>& coveredBy, const Layout& layout) {
    svg += "<g class=\"coverage\" fill-opacity=\"0.6\">\n";
    for (const auto& [key, sensors] : coveredBy) {
        if (sensors.size() != 1) continue;
        const Point p{key.first, key.second};
        tint(svg, layout.pageX(p), layout.pageY(p), layout.tintRadius, sensors.front());
    }
    svg += "</g>\n";
    svg += "<g class=\"overlaps\">\n";
    for (const auto& [key, sensors] : coveredBy) {
        if (sensors.size() < 2) continue;
        const Point p{key.first, key.second};
        const double x = layout.pageX(p);
        const double y = layout.pageY(p);
        svg += "<g class=\"overlap\" fill-opacity=\"0.6\">\n";
        splitDisc(svg, x, y, layout.tintRadius, sensors);
        circle(svg, x, y, layout.tintRadius,
               " fill=\"none\" stroke=\"#111\" stroke-width=\"" + px(layout.ringWidth) + "\"");
        svg += "</g>\n";
    }
    svg += "</g>\n";
}

void drawSensors(std::string& svg, const PlacementMap& map, const Layout& layout) {
    const std::vector<std::string> ids = sensorIds(map.sensors.size());
    svg += "<g class=\"sensors\" font-size=\"" + px(layout.labelSize) +
           "\" font-weight=\"bold\" fill=\"#000\" stroke=\"#fff\" stroke-width=\"3\" "
           "stroke-linejoin=\"round\" paint-order=\"stroke\">\n";
    std::map<Key, int> earlierAtSamePoint;  // stacks the labels of sensors sharing a location
    for (std::size_t sensor = 0; sensor < map.sensors.size(); ++sensor) {
        const Point& p = map.sensors[sensor];
        const double x = layout.pageX(p);
        const double y = layout.pageY(p);
        const int stacked = earlierAtSamePoint[keyOf(p)]++;
        svg += "<g class=\"sensor\" id=\"sensor-" + ids[sensor] + "\">\n";
        circle(svg, x, y, layout.markerRadius,
               std::string(" fill=\"") + colourOf(sensor) + "\" stroke=\"#000\" stroke-width=\"2\"");
        circle(svg, x, y, layout.markerRadius * 0.35, " fill=\"#fff\" stroke=\"none\"");
        text(svg, x + layout.markerRadius + 2, y - layout.markerRadius * 0.4 + stacked * layout.labelSize * 1.1,
             ids[sensor]);
        svg += "</g>\n";
    }
    svg += "</g>\n";
}

void drawCaption(std::string& svg, const PlacementMap& map, const std::map<Key, std::vector<std::size_t>>& coveredBy,
                 const Layout& layout, double frameBottom) {
    const double x = layout.pageWidth / 2 - 380;
    const double y = frameBottom + 36;
    std::size_t overlapping = 0;
    for (const auto& entry : coveredBy) overlapping += entry.second.size() >= 2 ? 1 : 0;
    svg += "<g class=\"caption\" font-size=\"15\" fill=\"#000\">\n";
    text(svg, x, y, "Maximum pairwise overlap: " + summaryNumber(map.maxOverlap));
    text(svg, x, y + 22, "Mean pairwise overlap: " + summaryNumber(map.meanOverlap));
    text(svg, x, y + 44, "Sensors: " + std::to_string(map.sensors.size()));
    text(svg, x, y + 112,
         "Grid points: " + std::to_string(map.gridPoints.size()) + "; covered: " + std::to_string(coveredBy.size()) +
             ", by several sensors: " + std::to_string(overlapping) +
             "; neighbourhood size (the divisor of an overlap): " + std::to_string(map.neighbourhoodSize),
         " font-size=\"13\" fill=\"#444\"");
    svg += "</g>\n";

    // The legend's samples are drawn at fixed sizes, apart from the map's classes.
    const double lx = layout.pageWidth / 2 + 20;
    const double r = 7;
    svg += "<g class=\"legend\" font-size=\"13\" fill=\"#000\">\n";
    circle(svg, lx, y - 5, 2.5, " fill=\"#4d4d4d\"");
    text(svg, lx + 16, y, "grid point");
    circle(svg, lx, y + 17, r, std::string(" fill=\"") + palette[0] + "\" fill-opacity=\"0.6\"");
    text(svg, lx + 16, y + 22, "covered by one sensor, in its colour");
    text(svg, lx + 16, y + 38, "(discs; squares, then diamonds, from sensor " + std::to_string(paletteSize + 1) + ")");
    splitDisc(svg, lx, y + 55, r, {1, 2});
    circle(svg, lx, y + 55, r, " fill=\"none\" stroke=\"#111\" stroke-width=\"1.5\"");
    text(svg, lx + 16, y + 60, "covered by several sensors (overlap)");
    circle(svg, lx, y + 77, r, std::string(" fill=\"") + palette[3] + "\" stroke=\"#000\" stroke-width=\"2\"");
    circle(svg, lx, y + 77, r * 0.35, " fill=\"#fff\"");
    text(svg, lx + 16, y + 82, "sensor, labelled with its ID");
    svg += "</g>\n";
}

}  // namespace

PlacementMap collectPlacementMap(const PointList& locations, double maxOverlap, double meanOverlap,
                                 const AdjacencyMap& adjacency, const CoverageMap& coverage,
                                 std::uint64_t neighbourhoodSize, const std::string& graphName) {
    PlacementMap map;
    map.graphName = graphName;
    PointSet points;
    points.insert(adjacency.sources.begin(), adjacency.sources.end());
    points.insert(adjacency.targets.begin(), adjacency.targets.end());
    const auto byXThenY = [](const Point& a, const Point& b) { return keyOf(a) < keyOf(b); };
    map.gridPoints.assign(points.begin(), points.end());
    std::sort(map.gridPoints.begin(), map.gridPoints.end(), byXThenY);
    map.sensors = locations;
    for (const Point& location : locations) {
        PointList covered;
        const auto found = coverage.find(location);
        if (found != coverage.end()) covered.assign(found->second.begin(), found->second.end());
        std::sort(covered.begin(), covered.end(), byXThenY);
        map.coverage.push_back(std::move(covered));
    }
    map.neighbourhoodSize = neighbourhoodSize;
    map.maxOverlap = maxOverlap;
    map.meanOverlap = meanOverlap;
    return map;
}

std::string placementMapSvg(const PlacementMap& map) {
    const Layout layout = layOut(map);
    const double frameLeft = layout.left - layout.pad;
    const double frameTop = layout.top - layout.pad;
    const double frameWidth = layout.plotWidth + 2 * layout.pad;
    const double frameHeight = layout.plotHeight + 2 * layout.pad;
    const double frameBottom = frameTop + frameHeight;
    const std::string heading = "Sensor placement" + (map.graphName.empty() ? "" : " on " + map.graphName);

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(layout.pageWidth) + "\" height=\"" +
           px(layout.pageHeight) + "\" viewBox=\"0 0 " + px(layout.pageWidth) + " " + px(layout.pageHeight) +
           "\" font-family=\"" + fontFamily + "\">\n";
    svg += "<title>" + escapeXmlText(heading) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    text(svg, layout.pageWidth / 2, 30, heading, " class=\"heading\" font-size=\"18\" text-anchor=\"middle\"");
    svg += "<rect class=\"frame\" x=\"" + px(frameLeft) + "\" y=\"" + px(frameTop) + "\" width=\"" + px(frameWidth) +
           "\" height=\"" + px(frameHeight) + "\" fill=\"none\" stroke=\"#bbb\"/>\n";
    // The coordinates of the frame's lower left and upper right corners.
    text(svg, frameLeft, frameBottom + 16,
         "(" + std::to_string(layout.boxMinX) + ", " + std::to_string(layout.boxMinY) + ")",
         " class=\"corner\" font-size=\"12\" fill=\"#444\"");
    text(svg, frameLeft + frameWidth, frameTop - 6,
         "(" + std::to_string(layout.boxMaxX) + ", " + std::to_string(layout.boxMaxY) + ")",
         " class=\"corner\" font-size=\"12\" fill=\"#444\" text-anchor=\"end\"");

    const std::map<Key, std::vector<std::size_t>> coveredBy = coveringSensors(map);
    drawCoverage(svg, coveredBy, layout);
    svg += "<g class=\"grid-points\" fill=\"#4d4d4d\">\n";
    for (const Point& p : map.gridPoints) circle(svg, layout.pageX(p), layout.pageY(p), layout.dotRadius);
    svg += "</g>\n";
    drawSensors(svg, map, layout);
    drawCaption(svg, map, coveredBy, layout, frameBottom);
    svg += "</svg>\n";
    return svg;
}

bool write_placement_map(const std::string& path, const PlacementMap& map, std::ostream& err) {
    const std::string svg = placementMapSvg(map);
    OutputFile file;
    if (!openOutputFile(file, path, err)) return false;
    file.stream << svg;
    return finishOutputFile(file, err);
}

std::string escapeXmlText(const std::string& text) {
    std::string escaped;
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            switch (c) {
                case '&': escaped += "&amp;"; break;
                case '<': escaped += "&lt;"; break;
                case '>': escaped += "&gt;"; break;
                case '"': escaped += "&quot;"; break;
                case '\'': escaped += "&apos;"; break;
                default: escaped += c < 0x20 ? '?' : static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, and the range its
        // second byte must lie in (no overlong forms, surrogates or values
        // above U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        bool valid = length > 0 && i + 1 < text.size() && byte(i + 1) >= low && byte(i + 1) <= high;
        for (std::size_t k = 2; valid && k < length; ++k) valid = continuation(i + k);
        // U+FFFE and U+FFFF are not XML characters.
        if (valid && c == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) valid = false;
        if (!valid) {
            escaped += '?';
            ++i;
            continue;
        }
        escaped.append(text, i, length);
        i += length;
    }
    return escaped;
}
