#include "io/placement_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <utility>

#include <zlib.h>

#include "io/output_file.h"
#include "io/png_image.h"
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
constexpr double axisHeight = 26.0;        // below the frame, for the ticks' labels and the axis name
constexpr std::size_t firstNameLine = 32;  // characters of a coordinate system's name beside its label
constexpr std::size_t laterNameLine = 50;  // and on each further line, so that no line reaches the legend
constexpr std::size_t nameLines = 3;       // lines at most; a longer name is cut with an ellipsis
const std::string continuedName = "    ";  // marks a name's further lines among the caption's notes
constexpr double captionLine = 16.0;       // between the caption's small lines
constexpr double legendRow = 22.0;         // between the legend's entries
// The colours of where sensors may stand: candidate points, and the two kinds of polygon.
constexpr const char* candidateColour = "#000";
constexpr const char* otherPointColour = "#a6a6a6";
constexpr const char* forbiddenColour = "#d62728";
constexpr const char* allowedColour = "#2ca02c";
constexpr const char* fontFamily = "DejaVu Sans, Verdana, Arial, sans-serif";

const char* colourOf(std::size_t sensor) { return palette[sensor % paletteSize]; }

using Key = std::pair<std::int32_t, std::int32_t>;
Key keyOf(const Point& p) { return {p.x, p.y}; }

// The number of UTF-8 characters of text.
std::size_t characterCount(const std::string& text) {
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

// The first count characters of text (UTF-8), whole characters only.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == count) return text.substr(0, i);
    }
    return text;
}

// A coordinate system's name on the caption's lines: the first line beside
// its label, further lines broken between words (inside a word longer than
// a line), at most nameLines of them, the last cut with an ellipsis when the
// name goes on.
std::vector<std::string> nameLinesOf(const std::string& name) {
    std::vector<std::string> lines(1);
    std::string rest = name;
    while (!rest.empty()) {
        const std::size_t limit = lines.size() == 1 ? firstNameLine : laterNameLine;
        std::string& line = lines.back();
        const std::size_t space = rest.find(' ');
        const std::string word = rest.substr(0, space);
        const std::size_t joined = characterCount(line) + (line.empty() ? 0 : 1) + characterCount(word);
        if (joined <= limit) {
            line += (line.empty() ? "" : " ") + word;
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
            continue;
        }
        if (lines.size() == nameLines) {
            // No room for the rest: the last line ends in an ellipsis.
            const std::string whole = line + (line.empty() ? "" : " ") + word;
            line = firstCharacters(whole, limit - 1) + "\u2026";
            return lines;
        }
        if (line.empty()) {
            // A word longer than a line is broken inside it.
            line = firstCharacters(word, limit);
            rest = rest.substr(line.size());
        }
        lines.emplace_back();
    }
    return lines;
}

// What the caption holds beyond its fixed lines, and the room it takes: the
// notes (what the map is drawn in and on), the legend's entries for where
// sensors may stand, and where the last line goes so that it stays below both.
struct CaptionPlan {
    std::vector<std::string> notes;
    bool candidates = false, forbidden = false, allowed = false;
    double lastLine = 112;   // below the caption's first line
    double extraHeight = 0;  // beyond the caption's fixed height
};

CaptionPlan captionPlan(const PlacementMap& map, bool drawnRelief) {
    CaptionPlan plan;
    if (map.crs.known()) {
        const std::vector<std::string> lines =
            map.crs.name.empty() ? std::vector<std::string>{"unnamed"} : nameLinesOf(map.crs.name);
        plan.notes.push_back("Coordinate system: " + lines.front());
        for (std::size_t i = 1; i < lines.size(); ++i) plan.notes.push_back(continuedName + lines[i]);
    }
    if (map.crs.metres) plan.notes.push_back("Axes: easting and northing in metres");
    if (drawnRelief) plan.notes.push_back("Shaded: the relief of the terrain model");
    plan.candidates = !map.candidates.empty();
    plan.forbidden = !map.forbidden.empty();
    plan.allowed = !map.allowed.empty();
    const double rows = (plan.candidates ? 1 : 0) + (plan.forbidden ? 1 : 0) + (plan.allowed ? 1 : 0);
    plan.lastLine =
        std::max({112.0, 64 + captionLine * static_cast<double>(plan.notes.size()), 82 + legendRow * (rows + 1)});
    plan.extraHeight = plan.lastLine - 112;
    return plan;
}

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
    double pad = 0;        // between the outermost points and the frame
    double axisSpace = 0;  // below the frame before the caption: room for the axes in metres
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
    layout.axisSpace = map.crs.metres ? axisHeight : 0.0;
    const bool drawnRelief = !map.relief.empty() && reliefUsable(map.relief);
    layout.pageHeight = layout.top + layout.plotHeight + margin + layout.axisSpace + captionHeight +
                        captionPlan(map, drawnRelief).extraHeight;
    return layout;
}

void circle(std::string& svg, double x, double y, double r, const std::string& attributes = "") {
    svg += "<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"" + px(r) + "\"" + attributes + "/>\n";
}

void text(std::string& svg, double x, double y, const std::string& content, const std::string& attributes = "") {
    svg += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + attributes + ">" + escapeXmlText(content) + "</text>\n";
}

// The frame around the plot, in page units.
struct Frame {
    double left = 0, top = 0, width = 0, height = 0;
};

// The step between ticks over span units drawn on pixels: 1, 2 or 5 times a
// power of ten, at least one unit, the ticks at least 110 px apart.
std::int64_t tickStep(std::int64_t span, double pixels) {
    const double ticks = std::max(1.0, std::floor(pixels / 110.0));
    const double wanted = std::max(1.0, static_cast<double>(span) / ticks);
    std::int64_t power = 1;
    while (static_cast<double>(power) * 10 <= wanted) power *= 10;
    for (const std::int64_t multiple : {1, 2, 5}) {
        if (static_cast<double>(power * multiple) >= wanted) return power * multiple;
    }
    return power * 10;
}

// The multiples of step from low to high, both included.
std::vector<std::int64_t> ticksOf(std::int64_t low, std::int64_t high, std::int64_t step) {
    std::vector<std::int64_t> ticks;
    std::int64_t first = low / step * step;
    if (first < low) first += step;
    for (std::int64_t value = first; value <= high; value += step) ticks.push_back(value);
    if (ticks.empty()) ticks.push_back(low);
    return ticks;
}

// Ticks in whole metres on the frame's lower and left edges, and the axes' names.
void drawAxes(std::string& svg, const Layout& layout, const Frame& frame) {
    const double bottom = frame.top + frame.height;
    svg += "<g class=\"axes\" font-size=\"11\" fill=\"#444\" stroke=\"none\" text-anchor=\"middle\">\n";
    const std::int64_t stepX = tickStep(layout.boxMaxX - layout.boxMinX, layout.plotWidth);
    for (const std::int64_t value : ticksOf(layout.boxMinX, layout.boxMaxX, stepX)) {
        const double x = layout.left + (static_cast<double>(value) - layout.minX) * layout.scale;
        svg += "<line x1=\"" + px(x) + "\" y1=\"" + px(bottom) + "\" x2=\"" + px(x) + "\" y2=\"" + px(bottom + 5) +
               "\" stroke=\"#888\"/>\n";
        text(svg, x, bottom + 16, std::to_string(value), " class=\"tick\"");
    }
    const std::int64_t stepY = tickStep(layout.boxMaxY - layout.boxMinY, layout.plotHeight);
    for (const std::int64_t value : ticksOf(layout.boxMinY, layout.boxMaxY, stepY)) {
        const double y = layout.top + (layout.maxY - static_cast<double>(value)) * layout.scale;
        svg += "<line x1=\"" + px(frame.left - 5) + "\" y1=\"" + px(y) + "\" x2=\"" + px(frame.left) + "\" y2=\"" +
               px(y) + "\" stroke=\"#888\"/>\n";
        const double x = frame.left - 8;
        text(svg, x, y, std::to_string(value), " class=\"tick\" transform=\"rotate(-90 " + px(x) + " " + px(y) + ")\"");
    }
    text(svg, frame.left + frame.width / 2, bottom + 31, "easting (m)", " class=\"axis-name\" font-size=\"12\"");
    const double nameX = frame.left - 24;
    const double nameY = frame.top + frame.height / 2;
    text(svg, nameX, nameY, "northing (m)",
         " class=\"axis-name\" font-size=\"12\" transform=\"rotate(-90 " + px(nameX) + " " + px(nameY) + ")\"");
    svg += "</g>\n";
}

// The relief as a grey PNG, one pixel per cell, placed on its extent and
// clipped to the frame; cells without data are transparent.
void drawRelief(std::string& svg, const MapRelief& relief, const Layout& layout, const Frame& frame) {
    std::vector<std::uint8_t> alpha(relief.heights.size());
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = std::isnan(relief.heights[i]) ? 0 : 255;
    const std::string uri = "data:image/png;base64," +
                            base64(greyAlphaPng(static_cast<std::uint32_t>(relief.width),
                                                static_cast<std::uint32_t>(relief.height), reliefShade(relief), alpha));
    // The clip's name follows from the image, so that two maps on one page
    // (a notebook) never use each other's.
    const std::string frameText = px(frame.left) + " " + px(frame.top) + " " + px(frame.width) + " " + px(frame.height);
    const std::string both = uri + frameText;
    char id[32];
    std::snprintf(id, sizeof id, "relief-clip-%08lx",
                  crc32(0L, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size())));
    svg += "<clipPath id=\"" + std::string(id) + "\"><rect x=\"" + px(frame.left) + "\" y=\"" + px(frame.top) +
           "\" width=\"" + px(frame.width) + "\" height=\"" + px(frame.height) + "\"/></clipPath>\n";
    const double x = layout.left + (relief.minX - layout.minX) * layout.scale;
    const double y = layout.top + (layout.maxY - relief.maxY) * layout.scale;
    svg += "<image class=\"relief\" x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" +
           px((relief.maxX - relief.minX) * layout.scale) + "\" height=\"" +
           px((relief.maxY - relief.minY) * layout.scale) +
           "\" preserveAspectRatio=\"none\" opacity=\"0.5\" clip-path=\"url(#" + id +
           ")\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"" + uri + "\"/>\n";
}

// How the polygons are drawn, on the map and in the legend alike.
std::string forbiddenStyle() {
    return std::string(" fill=\"") + forbiddenColour + "\" fill-opacity=\"0.2\" stroke=\"" + forbiddenColour +
           "\" stroke-width=\"1.5\"";
}
std::string allowedStyle() {
    return std::string(" fill=\"") + allowedColour + "\" fill-opacity=\"0.08\" stroke=\"" + allowedColour +
           "\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"";
}

// The polygons as one path in page coordinates, rings that miss the frame
// left out and vertices less than half a pixel from the last one kept
// merged, so that a detailed outline costs what the map can show of it.
std::string polygonPath(const MapPolygons& polygons, const Layout& layout, const Frame& frame) {
    std::string d;
    for (const auto& rings : polygons) {
        for (const std::vector<double>& ring : rings) {
            std::vector<std::pair<double, double>> page;
            double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
            for (std::size_t i = 0; i + 1 < ring.size(); i += 2) {
                const double x = layout.left + (ring[i] - layout.minX) * layout.scale;
                const double y = layout.top + (layout.maxY - ring[i + 1]) * layout.scale;
                if (!std::isfinite(x) || !std::isfinite(y)) continue;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                if (!page.empty() && std::abs(x - page.back().first) < 0.5 && std::abs(y - page.back().second) < 0.5)
                    continue;
                page.emplace_back(x, y);
            }
            if (page.size() < 3 || maxX < frame.left || minX > frame.left + frame.width || maxY < frame.top ||
                minY > frame.top + frame.height) {
                continue;
            }
            for (std::size_t i = 0; i < page.size(); ++i) {
                d += (i == 0 ? "M" : " L") + px(page[i].first) + " " + px(page[i].second);
            }
            d += " Z ";
        }
    }
    return d;
}

// The allowed and forbidden polygons, clipped to the frame, the forbidden on top.
void drawPolygons(std::string& svg, const PlacementMap& map, const Layout& layout, const Frame& frame) {
    const std::string allowed = polygonPath(map.allowed, layout, frame);
    const std::string forbidden = polygonPath(map.forbidden, layout, frame);
    const std::string frameText = px(frame.left) + " " + px(frame.top) + " " + px(frame.width) + " " + px(frame.height);
    // Named after what it clips, as the relief's clip is.
    const std::string both = allowed + "|" + forbidden + "|" + frameText;
    char id[32];
    std::snprintf(id, sizeof id, "site-clip-%08lx",
                  crc32(0L, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size())));
    svg += "<clipPath id=\"" + std::string(id) + "\"><rect x=\"" + px(frame.left) + "\" y=\"" + px(frame.top) +
           "\" width=\"" + px(frame.width) + "\" height=\"" + px(frame.height) + "\"/></clipPath>\n";
    svg += "<g class=\"polygons\" clip-path=\"url(#" + std::string(id) + ")\" fill-rule=\"evenodd\">\n";
    if (!allowed.empty()) svg += "<path class=\"allowed\" d=\"" + allowed + "\"" + allowedStyle() + "/>\n";
    if (!forbidden.empty()) svg += "<path class=\"forbidden\" d=\"" + forbidden + "\"" + forbiddenStyle() + "/>\n";
    svg += "</g>\n";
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
                 const Layout& layout, double frameBottom, bool drawnRelief) {
    const double x = layout.pageWidth / 2 - 380;
    const double y = frameBottom + layout.axisSpace + 36;
    std::size_t overlapping = 0;
    for (const auto& entry : coveredBy) overlapping += entry.second.size() >= 2 ? 1 : 0;
    svg += "<g class=\"caption\" font-size=\"15\" fill=\"#000\">\n";
    text(svg, x, y, "Maximum pairwise overlap: " + summaryNumber(map.maxOverlap));
    text(svg, x, y + 22, "Mean pairwise overlap: " + summaryNumber(map.meanOverlap));
    text(svg, x, y + 44, "Sensors: " + std::to_string(map.sensors.size()));
    // What the map is drawn in and on, a line each, above the counts.
    const CaptionPlan plan = captionPlan(map, drawnRelief);
    for (std::size_t i = 0; i < plan.notes.size(); ++i) {
        // A name's further lines are indented (SVG collapses leading spaces).
        const bool further = plan.notes[i].starts_with(continuedName);
        text(svg, further ? x + 24 : x, y + 64 + captionLine * static_cast<double>(i),
             further ? plan.notes[i].substr(continuedName.size()) : plan.notes[i],
             " class=\"note\" font-size=\"13\" fill=\"#444\"");
    }
    text(svg, x, y + plan.lastLine,
         "Grid points: " + std::to_string(map.gridPoints.size()) + "; covered: " + std::to_string(coveredBy.size()) +
             ", by several sensors: " + std::to_string(overlapping) +
             "; neighbourhood size (the divisor of an overlap): " + std::to_string(map.neighbourhoodSize),
         " font-size=\"13\" fill=\"#444\"");
    svg += "</g>\n";

    // The legend's samples are drawn at fixed sizes, apart from the map's classes.
    const double lx = layout.pageWidth / 2 + 20;
    const double r = 7;
    svg += "<g class=\"legend\" font-size=\"13\" fill=\"#000\">\n";
    if (plan.candidates) {
        circle(svg, lx, y - 5, 2.5, std::string(" fill=\"") + otherPointColour + "\"");
        text(svg, lx + 16, y, "grid point where no sensor may stand");
    } else {
        circle(svg, lx, y - 5, 2.5, " fill=\"#4d4d4d\"");
        text(svg, lx + 16, y, "grid point");
    }
    circle(svg, lx, y + 17, r, std::string(" fill=\"") + palette[0] + "\" fill-opacity=\"0.6\"");
    text(svg, lx + 16, y + 22, "covered by one sensor, in its colour");
    text(svg, lx + 16, y + 38, "(discs; squares, then diamonds, from sensor " + std::to_string(paletteSize + 1) + ")");
    splitDisc(svg, lx, y + 55, r, {1, 2});
    circle(svg, lx, y + 55, r, " fill=\"none\" stroke=\"#111\" stroke-width=\"1.5\"");
    text(svg, lx + 16, y + 60, "covered by several sensors (overlap)");
    circle(svg, lx, y + 77, r, std::string(" fill=\"") + palette[3] + "\" stroke=\"#000\" stroke-width=\"2\"");
    circle(svg, lx, y + 77, r * 0.35, " fill=\"#fff\"");
    text(svg, lx + 16, y + 82, "sensor, labelled with its ID");
    double row = y + 82;
    if (plan.candidates) {
        row += legendRow;
        circle(svg, lx, row - 5, 3.5, std::string(" class=\"candidate-sample\" fill=\"") + candidateColour + "\"");
        text(svg, lx + 16, row, "candidate point (a sensor may stand here)");
    }
    const auto polygonSample = [&](const std::string& kind, const std::string& style, const std::string& label) {
        row += legendRow;
        svg += "<rect class=\"" + kind + "-sample\" x=\"" + px(lx - 7) + "\" y=\"" + px(row - 10) +
               "\" width=\"14\" height=\"10\"" + style + "/>\n";
        text(svg, lx + 16, row, label);
    };
    if (plan.forbidden) {
        polygonSample("forbidden", forbiddenStyle(), "forbidden polygon (no sensor may stand inside)");
    }
    if (plan.allowed) polygonSample("allowed", allowedStyle(), "allowed polygon (sensors stand only inside)");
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

PointList mapCandidates(const PointList& boundary, const PointList& gridPoints) {
    std::set<Key> grid;
    for (const Point& p : gridPoints) grid.insert(keyOf(p));
    std::set<Key> kept;
    for (const Point& p : boundary) {
        if (grid.count(keyOf(p)) != 0) kept.insert(keyOf(p));
    }
    PointList candidates;
    if (kept.size() == grid.size()) return candidates;
    for (const Key& key : kept) candidates.push_back(Point{key.first, key.second});
    return candidates;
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
    const Frame frame{frameLeft, frameTop, frameWidth, frameHeight};
    const bool drawnRelief = !map.relief.empty() && reliefUsable(map.relief);
    if (drawnRelief) drawRelief(svg, map.relief, layout, frame);
    if (!map.forbidden.empty() || !map.allowed.empty()) drawPolygons(svg, map, layout, frame);
    svg += "<rect class=\"frame\" x=\"" + px(frameLeft) + "\" y=\"" + px(frameTop) + "\" width=\"" + px(frameWidth) +
           "\" height=\"" + px(frameHeight) + "\" fill=\"none\" stroke=\"#bbb\"/>\n";
    if (map.crs.metres) {
        drawAxes(svg, layout, frame);
    } else {
        // The coordinates of the frame's lower left and upper right corners.
        text(svg, frameLeft, frameBottom + 16,
             "(" + std::to_string(layout.boxMinX) + ", " + std::to_string(layout.boxMinY) + ")",
             " class=\"corner\" font-size=\"12\" fill=\"#444\"");
        text(svg, frameLeft + frameWidth, frameTop - 6,
             "(" + std::to_string(layout.boxMaxX) + ", " + std::to_string(layout.boxMaxY) + ")",
             " class=\"corner\" font-size=\"12\" fill=\"#444\" text-anchor=\"end\"");
    }

    const std::map<Key, std::vector<std::size_t>> coveredBy = coveringSensors(map);
    drawCoverage(svg, coveredBy, layout);
    if (map.candidates.empty()) {
        svg += "<g class=\"grid-points\" fill=\"#4d4d4d\">\n";
        for (const Point& p : map.gridPoints) circle(svg, layout.pageX(p), layout.pageY(p), layout.dotRadius);
        svg += "</g>\n";
    } else {
        // The points where no sensor may stand, lighter, then the candidates, larger and black.
        std::set<Key> candidates;
        for (const Point& p : map.candidates) candidates.insert(keyOf(p));
        svg += std::string("<g class=\"grid-points\" fill=\"") + otherPointColour + "\">\n";
        for (const Point& p : map.gridPoints) {
            if (candidates.count(keyOf(p)) == 0) circle(svg, layout.pageX(p), layout.pageY(p), layout.dotRadius);
        }
        svg += "</g>\n";
        svg += std::string("<g class=\"candidates\" fill=\"") + candidateColour + "\">\n";
        for (const Point& p : map.candidates) circle(svg, layout.pageX(p), layout.pageY(p), layout.dotRadius * 1.4);
        svg += "</g>\n";
    }
    drawSensors(svg, map, layout);
    drawCaption(svg, map, coveredBy, layout, frameBottom, drawnRelief);
    svg += "</svg>\n";
    return svg;
}

void write_placement_map(const std::string& path, const PlacementMap& map) {
    const std::string svg = placementMapSvg(map);
    OutputFile file;
    openOutputFile(file, path);
    file.stream << svg;
    finishOutputFile(file);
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
