// The SVG map of a placement: markers and IDs, tints and overlaps, caption, orientation, scale, escaping.
#include "io/placement_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "io/png_image.h"
#include "run/run_report.h"
#include "support/literal_prep.h"
#include "support/lost_outputs.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Counts matches that do not overlap: the search goes on behind the end of each match. `part` must
// not be empty, because the search would then find the same place again and again.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The value of the first attribute `name` after position `from`.
double attributeAfter(const std::string& svg, std::size_t from, const std::string& name) {
    // The leading space ties the key to the start of an attribute's name, so that asking for "x"
    // does not stop at cx=" and asking for "width" does not stop at stroke-width=".
    const std::string key = " " + name + "=\"";
    const std::size_t at = svg.find(key, from);
    // A missing attribute gives a number far off any page instead of an exception. It fails
    // EXPECT_NEAR and lower bounds, but it would pass a bare upper bound, so pair an EXPECT_LT
    // with a check from below.
    if (at == std::string::npos) return -1e300;
    // std::stod stops at the first character that is no part of the number, here the closing
    // quote, so the substring needs no end.
    return std::stod(svg.substr(at + key.size()));
}

// A place on the page, in the document's own units, where y grows downwards, against the y of the
// grid points.
struct Position {
    double x;
    double y;
};

// The centre of a sensor's marker, found by its ID.
Position markerOf(const std::string& svg, const std::string& id) {
    // The closing quote belongs to the search, so that an ID never matches a longer one that
    // starts with it. The cx and cy read afterwards are the first ones behind the ID, whichever
    // element carries them.
    const std::size_t at = svg.find("id=\"sensor-" + id + "\"");
    if (at == std::string::npos) return {-1e300, -1e300};
    return {attributeAfter(svg, at, "cx"), attributeAfter(svg, at, "cy")};
}

// Every circle centre of the grid-point group.
std::vector<Position> gridDots(const std::string& svg) {
    std::vector<Position> dots;
    const std::size_t start = svg.find("<g class=\"grid-points\"");
    const std::size_t end = svg.find("</g>", start);
    // Dots come out in document order, which several tests use as the order of gridPoints. The
    // loop also ends when no circle is left, since npos is not less than `end`, and a missing
    // group gives an empty list.
    for (std::size_t at = svg.find("<circle", start); at < end; at = svg.find("<circle", at + 1)) {
        dots.push_back({attributeAfter(svg, at, "cx"), attributeAfter(svg, at, "cy")});
    }
    return dots;
}

// Points go column by column: (x, y) has index x * side + y, so they are sorted by x and then y.
// The front is the lowest corner and the back the opposite one, and consecutive points within a
// column are one step apart.
PointList squareGrid(std::int32_t side, std::int32_t step = 1, std::int32_t origin = 0) {
    PointList points;
    for (std::int32_t x = 0; x < side; ++x) {
        for (std::int32_t y = 0; y < side; ++y) {
            // In 64 bits: origin + 4 * step may pass 2^31 on the way.
            points.push_back({static_cast<std::int32_t>(origin + std::int64_t{x} * step),
                              static_cast<std::int32_t>(origin + std::int64_t{y} * step)});
        }
    }
    return points;
}

// A 3 x 3 grid, sensor 001 at (0,0) covering (1,0), (0,1), (1,1), sensor
// 002 at (2,2) covering (1,2), (2,1), (1,1): (1,1) is their overlap.
PlacementMap smallMap() {
    // The two sets share one point, and one over the neighbourhood size of 3 is the maximum of
    // 1/3. The mean is not derived from the sets: 0.00005 is there because a default stream prints
    // it as 5e-05, which the caption test expects.
    PlacementMap map;
    map.graphName = "small.csv";
    map.gridPoints = squareGrid(3);
    map.sensors = {{0, 0}, {2, 2}};
    map.coverage = {{{1, 0}, {0, 1}, {1, 1}}, {{1, 2}, {2, 1}, {1, 1}}};
    map.neighbourhoodSize = 3;
    map.maxOverlap = 1.0 / 3;
    map.meanOverlap = 0.00005;
    return map;
}

// Asks the shell, whose `command -v` exits with 0 when it finds the name. The name goes into the
// command line as it is, so pass a plain program name without spaces or shell characters.
bool programAvailable(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Checks that the document is well-formed XML (when xmllint is installed) and
// that rsvg-convert turns it into a PNG.
void expectRenders(const std::string& svg, const std::string& what) {
    // GTEST_SKIP returns from this helper only. The calling test is marked as skipped but runs on,
    // and a later failed expectation in it still counts as a failure. The macro's plain return is
    // also why the helper must stay void.
    if (!programAvailable("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
    ScratchDirectory dir;
    writeTextFile(dir.path / "map.svg", svg);
    // xmllint is optional: without it only the rendering is checked. Both programs run inside the
    // scratch directory, which is why they get bare file names.
    if (programAvailable("xmllint")) {
        const ProgramRun lint = runProgram("xmllint", {"--noout", "map.svg"}, dir.path, "");
        EXPECT_EQ(lint.exitStatus, 0) << what << ": " << lint.err;
    }
    const ProgramRun render = runProgram("rsvg-convert", {"map.svg", "-o", "map.png"}, dir.path, "");
    EXPECT_EQ(render.exitStatus, 0) << what << ": " << render.err;
    // The exit status alone does not show that an image was written, so the start of the PNG
    // signature is checked as well.
    EXPECT_TRUE(readTextFile(dir.path / "map.png").starts_with("\x89PNG\r\n")) << what;
}

// The text of attribute `name` in the first element after `from`.
std::string attributeText(const std::string& svg, std::size_t from, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t at = svg.find(key, from);
    if (at == std::string::npos) return "";
    // The length is the closing quote's position less the start of the value. The text comes back
    // as written in the document, with entities such as &amp; still escaped, and a missing
    // attribute gives an empty string.
    return svg.substr(at + key.size(), svg.find('"', at + key.size()) - at - key.size());
}

// Each character adds 6 bits to `group`, and a byte is taken off the top as soon as 8 are waiting.
// For "TWFu" the waiting bits go 6, 12 (M out, 4 left), 10 (a out, 2 left), 8 (n out, 0 left),
// giving "Man". Padding ends the text, and its leftover bits are dropped. Line breaks are not
// skipped, so the text must be one unbroken run.
std::string fromBase64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        group = group << 6 | static_cast<std::uint32_t>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already written stay in `group` above the waiting ones. The mask keeps them out
            // of the byte, and further shifts push them out of the 32 bits without harm, as the
            // type is unsigned.
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast to std::uint8_t comes first because char may be signed: a byte of 0xFF would
    // otherwise widen to 0xFFFFFFFF and overwrite the bytes before it. The bytes 0, 0, 1, 2 give
    // 258. Four bytes must be there from `at` on.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// A PNG's size and its pixels' bytes after the filter byte of each row (the writer filters none).
struct DecodedPng {
    // Both stay 0 when the data could not be decoded, so a caller that asserts the size first
    // never reads `pixels` of a failed decoding.
    std::uint32_t width = 0, height = 0;
    std::string pixels;
};

// Reads just what the map's image needs: 8-bit grey and alpha, two bytes per pixel, not
// interlaced. The colour type in the header and the checksums of the chunks are not looked at.
DecodedPng decodePng(const std::string& png) {
    DecodedPng decoded;
    if (png.substr(0, 8) != "\x89PNG\r\n\x1a\n") return decoded;
    std::string idat;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, so even an empty one
    // takes 12 bytes, and the next one starts 12 + length further on. The first follows the 8
    // bytes of the signature.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            decoded.width = bigEndian(png, at + 8);
            decoded.height = bigEndian(png, at + 12);
        }
        // The compressed stream may be split over several IDAT chunks at any byte, so the pieces
        // are joined before they are unpacked.
        if (type == "IDAT") idat += png.substr(at + 8, length);
        at += 12 + length;
    }
    // Each row unpacks to one filter byte and two bytes per pixel: 5 x 5 pixels make 5 * 11 = 55
    // bytes.
    std::string raw(static_cast<std::size_t>(decoded.height) * (1 + 2 * decoded.width), '\0');
    // uncompress takes the room in `size` and leaves the number of bytes written there. Data too
    // long for the header's dimensions makes the call fail, and data too short shows as a size
    // that differs from the buffer's.
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                   static_cast<uLong>(idat.size())) != Z_OK ||
        size != raw.size()) {
        return DecodedPng{};
    }
    for (std::size_t row = 0; row < decoded.height; ++row) {
        // Copies a row without its filter byte. At a width of 5, row 1 starts at byte 1 * 11 + 1 =
        // 12 and is 10 bytes long.
        decoded.pixels += raw.substr(row * (1 + 2 * decoded.width) + 1, 2 * decoded.width);
    }
    return decoded;
}

// A 5 x 5 grid 100 m apart from (400000, 5000000), with two sensors.
PlacementMap siteMap() {
    // Eastings have six digits and northings seven, and the axis test tells the two kinds of tick
    // label apart by that length. The point in column x and row y has index 5 * x + y, so index 20
    // is (400400, 5000000).
    PlacementMap map;
    map.graphName = "site.csv";
    for (std::int32_t x = 0; x < 5; ++x) {
        for (std::int32_t y = 0; y < 5; ++y) map.gridPoints.push_back({400000 + 100 * x, 5000000 + 100 * y});
    }
    map.sensors = {{400000, 5000000}, {400400, 5000400}};
    map.coverage = {{{400100, 5000000}}, {{400300, 5000400}}};
    map.neighbourhoodSize = 1;
    return map;
}

// The relief of the site: 5 x 5 cells of 100 m centred on its points,
// heights rising to the east, one cell without data.
MapRelief siteRelief() {
    MapRelief relief;
    relief.width = 5;
    relief.height = 5;
    // The extent runs along the outer edges of the cells, half a cell of 50 m beyond the outer
    // points: 400000 - 50 to 400400 + 50, and the same for y.
    relief.minX = 399950;
    relief.maxX = 400450;
    relief.minY = 4999950;
    relief.maxY = 5000450;
    // Heights are stored row by row, so cell % 5 is the column and each row reads 0, 10, 20, 30,
    // 40.
    for (int cell = 0; cell < 25; ++cell) relief.heights.push_back(static_cast<float>(10 * (cell % 5)));
    // NaN stands for a cell without data. Cell 7 is column 2 of the second stored row, and the
    // relief test expects this very cell to be transparent.
    relief.heights[7] = std::numeric_limits<float>::quiet_NaN();
    return relief;
}

}  // namespace

TEST(PlacementMap, ASystemInMetresGivesTicksInMetresAxisNamesAndItsName) {
    PlacementMap map = siteMap();
    map.crs = {"WGS 84 / UTM zone 32N", true};
    const std::string svg = placementMapSvg(map);
    EXPECT_EQ(countOf(svg, ">easting (m)</text>"), 1u);
    EXPECT_EQ(countOf(svg, ">northing (m)</text>"), 1u);
    EXPECT_EQ(countOf(svg, ">Coordinate system: WGS 84 / UTM zone 32N</text>"), 1u);
    EXPECT_EQ(countOf(svg, "class=\"corner\""), 0u);  // the ticks say where the frame is
    // The ticks stand where their coordinates lie among the dots, every 50 m
    // (1000 px over 400 m: the round step that keeps them 110 px apart).
    const std::vector<Position> dots = gridDots(svg);
    ASSERT_EQ(dots.size(), 25u);
    const Position corner = dots.front();  // (400000, 5000000); then y grows to the fifth
    // Dots 0 and 20 are the ends of the bottom row, 400 m apart, so this is the number of page
    // units per metre. Taking it from the dots keeps the test free of the page's margins.
    const double scale = (dots[20].x - corner.x) / 400;
    std::vector<std::string> labels;
    for (std::size_t at = svg.find("class=\"tick\""); at != std::string::npos;
         at = svg.find("class=\"tick\"", at + 1)) {
        // The position attributes may stand before the class in the tag, so the search goes back
        // to the start of the element and reads x or y from there.
        const std::size_t start = svg.rfind("<text", at);
        const std::size_t open = svg.find('>', at);
        const std::string label = svg.substr(open + 1, svg.find("</text>", at) - open - 1);
        labels.push_back(label);
        const double value = std::stod(label);
        // Six digits are an easting, seven a northing. The northing is subtracted because y grows
        // downwards on the page: 5000100 must lie 100 * scale above the corner.
        if (label.size() == 6) {
            EXPECT_NEAR(attributeAfter(svg, start, "x"), corner.x + (value - 400000) * scale, 0.06) << label;
        } else {
            EXPECT_NEAR(attributeAfter(svg, start, "y"), corner.y - (value - 5000000) * scale, 0.06) << label;
        }
    }
    // Nine ticks per axis, 0 to 400 m in steps of 50, the eastings first. Comparing the whole list
    // also rules out ticks beyond the outer points, doubled ticks and another order.
    std::vector<std::string> expected;
    for (int i = 0; i <= 8; ++i) expected.push_back(std::to_string(400000 + 50 * i));
    for (int i = 0; i <= 8; ++i) expected.push_back(std::to_string(5000000 + 50 * i));
    EXPECT_EQ(labels, expected);
    expectRenders(svg, "axes in metres");

    // A system known by name alone: named, the corners kept, no axes.
    map.crs = crsLabelOf("EPSG:32632");
    const std::string named = placementMapSvg(map);
    EXPECT_EQ(countOf(named, ">Coordinate system: EPSG:32632</text>"), 1u);
    EXPECT_EQ(countOf(named, "class=\"corner\""), 2u);
    EXPECT_EQ(countOf(named, "easting"), 0u);
    // A long name goes on further lines between words, or inside a word
    // longer than a line, between characters; past three lines it is cut.
    // No line is longer than the room left of the legend, and the page grows
    // by the lines that do not fit the caption's three lines of notes (here
    // the name's and the axes').
    const struct {
        // The widths count characters, not bytes. "Coordinate system: " has 19, so the first line
        // takes 32 more of the long run of w, the second takes 50, and the third 49 and the
        // ellipsis; the remaining 69 are dropped. In the third name, 19 + 30 + 2 characters fill
        // the first line, and the break falls between two accented letters, never inside one.
        std::string name;
        std::vector<std::string> lines;
    } names[] = {
        {"WGS 84 / UTM zone 32N", {"Coordinate system: WGS 84 / UTM zone 32N"}},
        {"NZGD2000 / New Zealand Transverse Mercator 2000",
         {"Coordinate system: NZGD2000 / New Zealand", "Transverse Mercator 2000"}},
        {std::string(30, 'n') + "\u00e9\u00e9\u00e9 and more",
         {"Coordinate system: " + std::string(30, 'n') + "\u00e9\u00e9", "\u00e9 and more"}},
        {std::string(200, 'w'),
         {"Coordinate system: " + std::string(32, 'w'), std::string(50, 'w'), std::string(49, 'w') + "\u2026"}},
    };
    map.crs.metres = true;
    map.crs.name = "short";
    // The reference height for the cases below, taken with the axes on and a name that surely fits
    // on one line.
    const double oneLineHeight = attributeAfter(placementMapSvg(map), 0, "height");
    for (const auto& c : names) {
        map.crs.name = c.name;
        const std::string wrapped = placementMapSvg(map);
        std::vector<std::string> shown;
        for (std::size_t at = wrapped.find("class=\"note\""); at != std::string::npos;
             at = wrapped.find("class=\"note\"", at + 1)) {
            const std::size_t from = wrapped.find('>', at) + 1;
            shown.push_back(wrapped.substr(from, wrapped.find("</text>", from) - from));
        }
        // Must come before the resize, which would fill a list that is too short with empty
        // strings. The name's lines come first among the notes, so cutting the list to their
        // number drops the notes that follow.
        ASSERT_GE(shown.size(), c.lines.size()) << c.name;
        shown.resize(c.lines.size());
        EXPECT_EQ(shown, c.lines) << c.name;
        // Two lines of the name and one for the axes just fill the three lines there are. A name
        // of three lines makes four, so the page grows by one line, 16.
        EXPECT_DOUBLE_EQ(attributeAfter(wrapped, 0, "height"), oneLineHeight + (c.lines.size() == 3 ? 16.0 : 0.0))
            << c.name;
    }
}

TEST(PlacementMap, WithoutASystemOrAUsableReliefTheMapIsAsBefore) {
    for (const PlacementMap& plain : {smallMap(), siteMap()}) {
        PlacementMap unknown = plain;
        unknown.crs = crsLabelOf("{\"not\": \"wkt\"}");
        unknown.relief = siteRelief();
        // 24 heights for 5 x 5 cells. The whole relief must then be left out, not drawn in part,
        // and the comparison below holds the document to the same bytes as one that never had a
        // relief or a system.
        unknown.relief.heights.pop_back();  // heights that do not fill the grid
        EXPECT_EQ(placementMapSvg(unknown), placementMapSvg(plain));
        EXPECT_EQ(countOf(placementMapSvg(plain), "<image"), 0u);
        EXPECT_EQ(countOf(placementMapSvg(plain), "Coordinate system"), 0u);
    }
}

TEST(PlacementMap, TheReliefIsAPngOfItsCellsOnItsExtentUnderThePoints) {
    PlacementMap map = siteMap();
    map.relief = siteRelief();
    const std::string svg = placementMapSvg(map);
    ASSERT_EQ(countOf(svg, "<image"), 1u);
    const std::size_t image = svg.find("<image class=\"relief\"");
    ASSERT_NE(image, std::string::npos);
    // SVG paints in document order, so what comes earlier lies underneath: the relief must precede
    // both the dots and the tints.
    EXPECT_LT(image, svg.find("<g class=\"grid-points\""));
    EXPECT_LT(image, svg.find("<g class=\"coverage\""));

    // Its corners lie half a point spacing beyond the outer points' dots.
    const std::vector<Position> dots = gridDots(svg);
    ASSERT_EQ(dots.size(), 25u);
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (const Position& dot : dots) {
        left = std::min(left, dot.x);
        right = std::max(right, dot.x);
        top = std::min(top, dot.y);
        bottom = std::max(bottom, dot.y);
    }
    // The outer dots are four spacings apart, so an eighth of that distance is half a spacing.
    const double half = (right - left) / 8;  // 50 m in pixels
    EXPECT_NEAR(attributeAfter(svg, image, "x"), left - half, 0.11);
    EXPECT_NEAR(attributeAfter(svg, image, "y"), top - half, 0.11);
    EXPECT_NEAR(attributeAfter(svg, image, "width"), right - left + 2 * half, 0.11);
    EXPECT_NEAR(attributeAfter(svg, image, "height"), bottom - top + 2 * half, 0.11);
    // Clipped to the frame, by a clip the document holds.
    const std::string clip = attributeText(svg, image, "clip-path");
    ASSERT_TRUE(clip.starts_with("url(#")) << clip;
    // Takes the bare ID out of url(#...): 5 characters go at the front and the closing bracket at
    // the end, hence size - 6. A clip-path naming an ID that the document does not define would
    // not do its job, so the definition is looked up too.
    EXPECT_EQ(countOf(svg, "<clipPath id=\"" + clip.substr(5, clip.size() - 6) + "\">"), 1u);

    // One grey and alpha pixel per cell: the hillshade, transparent where no data is.
    const std::string uri = attributeText(svg, image, "xlink:href");
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(uri.starts_with(prefix));
    const DecodedPng png = decodePng(fromBase64(uri.substr(prefix.size())));
    ASSERT_EQ(png.width, 5u);
    ASSERT_EQ(png.height, 5u);
    // The expected greys come from reliefShade itself, so this checks how the shade is packed into
    // the image and in which order, not the shading as such.
    const std::vector<std::uint8_t> shade = reliefShade(map.relief);
    for (std::size_t cell = 0; cell < 25; ++cell) {
        EXPECT_EQ(static_cast<std::uint8_t>(png.pixels[2 * cell]), shade[cell]) << cell;
        EXPECT_EQ(static_cast<std::uint8_t>(png.pixels[2 * cell + 1]), cell == 7 ? 0 : 255) << cell;
    }
    EXPECT_EQ(countOf(svg, ">Shaded: the relief of the terrain model</text>"), 1u);
    map.crs = {"WGS 84 / UTM zone 32N", true};
    expectRenders(placementMapSvg(map), "relief and axes");
}

TEST(PlacementMap, TheCommandLineNamesTheSystemOfTheGraphsPrjFileAndNeverFailsOnIt) {
    ScratchDirectory dir;
    // The .prj is looked for beside the graph, so the example is copied to a scratch directory
    // where each case can put its own file.
    fs::copy_file(std::string(TRELK_SOURCE_DIR) + "/examples/hills.csv", dir.path / "hills.csv");
    const std::string wkt =
        "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",UNIT[\"degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],UNIT[\"metre\",1]]";
    struct Case {
        const char* what;
        // No value means that there is no file at all, while an empty string means a file of zero
        // bytes.
        std::optional<std::string> prj;
        bool metres;
        std::string caption;
    };
    const std::vector<Case> cases = {{"no .prj", std::nullopt, false, ""},
                                     {"WKT", wkt, true, "Coordinate system: WGS 84 / UTM zone 32N"},
                                     {"an unclosed WKT", wkt.substr(0, 40), false, ""},
                                     {"bytes", std::string("\0\xff[[\"", 5), false, ""},
                                     {"empty", "", false, ""}};
    for (const Case& c : cases) {
        // Clears what the case before left behind. fs::remove does not mind a file that is not
        // there.
        fs::remove(dir.path / "hills.prj");
        if (c.prj) writeTextFile(dir.path / "hills.prj", *c.prj);
        const ProgramRun run = runProgram(
            TRELK_BINARY, {"--generators", "3", "--graph", "hills.csv", "--map", "map.svg", "--quiet"}, dir.path, "");
        ASSERT_EQ(run.exitStatus, 0) << c.what << ": " << run.err;
        const std::string svg = readTextFile(dir.path / "map.svg");
        EXPECT_EQ(countOf(svg, "easting (m)"), c.metres ? 1u : 0u) << c.what;
        EXPECT_EQ(countOf(svg, "Coordinate system"), c.caption.empty() ? 0u : 1u) << c.what;
        if (!c.caption.empty()) {
            EXPECT_EQ(countOf(svg, ">" + c.caption + "</text>"), 1u) << c.what;
        }
        EXPECT_EQ(countOf(svg, "<image"), 0u) << c.what;  // a graph file brings no relief
    }
    // A .prj that is no regular file (a FIFO nobody writes to, an endless
    // device) is not read: the run neither hangs nor fills its memory.
    fs::remove(dir.path / "hills.prj");
    // Opening a FIFO for reading normally waits until somebody opens it for writing, so a run that
    // tried to read this one would never end.
    ASSERT_EQ(::mkfifo((dir.path / "hills.prj").c_str(), 0600), 0);
    const ProgramRun fifo = runProgram(
        TRELK_BINARY, {"--generators", "3", "--graph", "hills.csv", "--map", "map.svg", "--quiet"}, dir.path, "");
    EXPECT_EQ(fifo.exitStatus, 0) << fifo.err;
    // The FIFO has to go first, since create_symlink fails on a name that exists. Removing the
    // link later takes away the link only, not the device it points to.
    fs::remove(dir.path / "hills.prj");
    fs::create_symlink("/dev/zero", dir.path / "hills.prj");
    const ProgramRun device = runProgram(
        TRELK_BINARY, {"--generators", "3", "--graph", "hills.csv", "--map", "map.svg", "--quiet"}, dir.path, "");
    EXPECT_EQ(device.exitStatus, 0) << device.err;
    EXPECT_EQ(countOf(readTextFile(dir.path / "map.svg"), "Coordinate system"), 0u);
    fs::remove(dir.path / "hills.prj");

    // The name earlier versions wrote, hills.csv.prj, is read when hills.prj
    // is not there, or holds the same; two that differ stop the run before
    // the graph is read, naming both.
    std::string otherWkt = wkt;
    // Changes the zone in the system's name, the first place where "32N" occurs, and so makes a
    // second WKT that is just as well formed but names another system.
    otherWkt.replace(otherWkt.find("32N"), 3, "33N");
    const struct {
        std::optional<std::string> prj, legacy;
        int exitStatus;
        std::string caption;
    } names[] = {{std::nullopt, wkt, 0, "Coordinate system: WGS 84 / UTM zone 32N"},
                 {wkt + "\n", wkt, 0, "Coordinate system: WGS 84 / UTM zone 32N"},
                 {otherWkt, wkt, 2, ""}};
    for (const auto& c : names) {
        // The old map goes too. Otherwise the map of the case before would still be there after a
        // refused run, and the check that none was written would fail.
        for (const char* file : {"hills.prj", "hills.csv.prj", "map.svg"}) fs::remove(dir.path / file);
        if (c.prj) writeTextFile(dir.path / "hills.prj", *c.prj);
        if (c.legacy) writeTextFile(dir.path / "hills.csv.prj", *c.legacy);
        const ProgramRun run = runProgram(
            TRELK_BINARY, {"--generators", "3", "--graph", "hills.csv", "--map", "map.svg", "--quiet"}, dir.path, "");
        ASSERT_EQ(run.exitStatus, c.exitStatus) << run.err;
        if (c.exitStatus != 0) {
            EXPECT_EQ(run.err,
                      "Error: the graph has two coordinate system files that differ, \"hills.prj\" and "
                      "\"hills.csv.prj\"; remove the one that is wrong, or give --crs.\n");
            EXPECT_FALSE(fs::exists(dir.path / "map.svg"));
            continue;
        }
        EXPECT_EQ(countOf(readTextFile(dir.path / "map.svg"), ">" + c.caption + "</text>"), 1u) << run.err;
    }
}

TEST(PlacementMap, CandidatePointsAndPolygonsShowWhereSensorsMayStand) {
    const PlacementMap plain = smallMap();
    PlacementMap map = plain;
    // Out of order, with (0, 0) twice and (9, 9) off the grid: five points go in and three come
    // out.
    map.candidates = mapCandidates({{2, 2}, {0, 0}, {9, 9}, {0, 0}, {1, 0}}, map.gridPoints);
    EXPECT_EQ(map.candidates, (PointList{{0, 0}, {1, 0}, {2, 2}}));      // grid points only, sorted, each once
    EXPECT_TRUE(mapCandidates(map.gridPoints, map.gridPoints).empty());  // every point: nothing to tell apart
    EXPECT_TRUE(mapCandidates({}, map.gridPoints).empty());
    // Forbidden: a square around (1, 1) with a hole, and a polygon far off
    // the map; allowed: the whole grid.
    map.forbidden = {{{0.5, 0.5, 1.5, 0.5, 1.5, 1.5, 0.5, 1.5}, {0.9, 0.9, 1.1, 0.9, 1.1, 1.1, 0.9, 1.1}},
                     {{1000, 1000, 1001, 1000, 1001, 1001}}};
    map.allowed = {{{-0.5, -0.5, 2.5, -0.5, 2.5, 2.5, -0.5, 2.5}}};
    const std::string svg = placementMapSvg(map);

    // The other points stay grey dots, lighter; the candidates are black and larger.
    const std::vector<Position> dots = gridDots(svg);
    // The three candidates leave the group of grey dots for their own, so 9 - 3 = 6 remain.
    EXPECT_EQ(dots.size(), 6u);
    const std::size_t candidates = svg.find("<g class=\"candidates\" fill=\"#000\">");
    ASSERT_NE(candidates, std::string::npos);
    EXPECT_EQ(countOf(svg.substr(candidates, svg.find("</g>", candidates) - candidates), "<circle"), 3u);
    EXPECT_GT(attributeAfter(svg, candidates, "r"), attributeAfter(svg, svg.find("<g class=\"grid-points\""), "r"));

    // The forbidden path: the square's corners half way between the dots, its hole, and nothing of the far polygon.
    const std::size_t forbidden = svg.find("<path class=\"forbidden\" d=\"");
    ASSERT_NE(forbidden, std::string::npos);
    const std::string d = attributeText(svg, forbidden, "d");
    // Each ring is one subpath with its own M and Z: the outline and the hole make two, and a
    // third would mean that the polygon outside the map was drawn as well.
    EXPECT_EQ(countOf(d, "M"), 2u);
    EXPECT_EQ(countOf(d, "Z"), 2u);
    const Position first = markerOf(svg, "001");   // sensor 001 stands at (0, 0)
    const Position second = markerOf(svg, "002");  // and 002 at (2, 2)
    // The sensors stand two grid units apart in x, so half their distance on the page is one unit.
    const double scale = (second.x - first.x) / 2;
    // Without the leading M the path starts with the x and y of the first corner, (0.5, 0.5). It
    // lies to the right of sensor 001 and above it, hence the minus for y below.
    std::istringstream start(d.substr(1));
    double x = 0, y = 0;
    start >> x >> y;
    EXPECT_NEAR(x, first.x + 0.5 * scale, 0.06);
    EXPECT_NEAR(y, first.y - 0.5 * scale, 0.06);
    EXPECT_NE(svg.find("<path class=\"allowed\" d=\"M"), std::string::npos);
    EXPECT_LT(svg.find("<path class=\"allowed\""), forbidden);  // forbidden on top of allowed
    EXPECT_LT(forbidden, svg.find("<g class=\"coverage\""));    // both under the points
    const std::size_t clip = svg.find("<g class=\"polygons\" clip-path=\"url(#site-clip-");
    EXPECT_NE(clip, std::string::npos);

    // The legend names each kind shown, and the caption's last line moves below it.
    for (const char* entry :
         {">grid point where no sensor may stand</text>", ">candidate point (a sensor may stand here)</text>",
          ">forbidden polygon (no sensor may stand inside)</text>",
          ">allowed polygon (sensors stand only inside)</text>"}) {
        EXPECT_EQ(countOf(svg, entry), 1u) << entry;
    }
    EXPECT_EQ(countOf(svg, "class=\"forbidden-sample\""), 1u);
    EXPECT_EQ(countOf(placementMapSvg(plain), "candidate"), 0u);
    // The added legend entries need room, so the page must be taller than that of the same map
    // without them.
    EXPECT_GT(attributeAfter(svg, 0, "height"), attributeAfter(placementMapSvg(plain), 0, "height"));
    expectRenders(svg, "candidates and polygons");

    // Only what is given is drawn.
    PlacementMap onlyForbidden = plain;
    onlyForbidden.forbidden = map.forbidden;
    const std::string some = placementMapSvg(onlyForbidden);
    EXPECT_EQ(countOf(some, "candidate"), 0u);
    EXPECT_EQ(countOf(some, "allowed"), 0u);
    EXPECT_EQ(countOf(some, ">grid point</text>"), 1u);
    EXPECT_EQ(countOf(some, ">forbidden polygon (no sensor may stand inside)</text>"), 1u);
}

TEST(PlacementMap, OneLabelledMarkerPerSensorAndTheCaption) {
    const std::string svg = placementMapSvg(smallMap());
    EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    EXPECT_EQ(countOf(svg, "<g class=\"sensor\""), 2u);
    EXPECT_EQ(countOf(svg, "id=\"sensor-001\""), 1u);
    EXPECT_EQ(countOf(svg, "id=\"sensor-002\""), 1u);
    EXPECT_EQ(countOf(svg, ">001</text>"), 1u);
    EXPECT_EQ(countOf(svg, ">002</text>"), 1u);
    // Numbers as in the console summary: default stream format.
    EXPECT_NE(svg.find(">Maximum pairwise overlap: 0.333333</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Mean pairwise overlap: 5e-05</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Sensors: 2</text>"), std::string::npos);
    // The two sets hold six entries but five different points, as (1, 1) is in both. The sensors'
    // own places are not counted, since neither set contains them.
    EXPECT_NE(svg.find("Grid points: 9; covered: 5, by several sensors: 1; neighbourhood size (the divisor of an "
                       "overlap): 3<"),
              std::string::npos);
    EXPECT_NE(svg.find("<title>Sensor placement on small.csv</title>"), std::string::npos);
    EXPECT_EQ(gridDots(svg).size(), 9u);
}

TEST(PlacementMap, PointsCoveredTwiceAreMarkedAsOverlapWhereTheyAre) {
    const std::string svg = placementMapSvg(smallMap());
    // Points covered once and points covered several times are drawn as different marks: 4 and 1
    // make the 5 covered points of the caption.
    EXPECT_EQ(countOf(svg, "class=\"covered\""), 4u);
    EXPECT_EQ(countOf(svg, "<g class=\"overlap\""), 1u);
    // The overlap at (1,1) sits halfway between the two sensors and is split
    // between their colours (the first two of the palette).
    const Position first = markerOf(svg, "001");
    const Position second = markerOf(svg, "002");
    const std::size_t overlap = svg.find("<g class=\"overlap\"");
    const std::string overlapGroup = svg.substr(overlap, svg.find("</g>", overlap) - overlap);
    // The ring is searched within the group alone, so that the centre read from it cannot be that
    // of a tint or a marker.
    const std::size_t ring = overlapGroup.find("<circle");
    EXPECT_NEAR(attributeAfter(overlapGroup, ring, "cx"), (first.x + second.x) / 2, 0.1);
    EXPECT_NEAR(attributeAfter(overlapGroup, ring, "cy"), (first.y + second.y) / 2, 0.1);
    EXPECT_NE(overlapGroup.find("fill=\"#1f77b4\""), std::string::npos);
    EXPECT_NE(overlapGroup.find("fill=\"#ff7f0e\""), std::string::npos);

    // Without shared points there is no overlap mark.
    PlacementMap apart = smallMap();
    // Takes (1, 1) from the second sensor only. The first still covers it, so the point is now
    // covered once.
    apart.coverage[1] = {{1, 2}, {2, 1}};
    EXPECT_EQ(countOf(placementMapSvg(apart), "class=\"overlap\""), 0u);
}

TEST(PlacementMap, YGrowsUpwardsAndXToTheRight) {
    const std::string svg = placementMapSvg(smallMap());
    const Position origin = markerOf(svg, "001");  // (0,0)
    const Position corner = markerOf(svg, "002");  // (2,2)
    EXPECT_GT(corner.x, origin.x);
    EXPECT_LT(corner.y, origin.y);

    PlacementMap tall = smallMap();
    // Both sensors have the same x, so only the y can tell them apart on the page.
    tall.sensors = {{1, 0}, {1, 2}};
    const std::string tallSvg = placementMapSvg(tall);
    EXPECT_NEAR(markerOf(tallSvg, "001").x, markerOf(tallSvg, "002").x, 0.01);
    EXPECT_GT(markerOf(tallSvg, "001").y, markerOf(tallSvg, "002").y);
}

TEST(PlacementMap, SensorsSharingALocationGetAMarkerAndALabelEach) {
    PlacementMap map = smallMap();
    map.sensors = {{1, 1}, {1, 1}, {2, 0}};
    // Coverage runs parallel to the sensors, one set for each by index, so the third sensor needs
    // an entry even though it covers nothing.
    map.coverage.push_back({});
    const std::string svg = placementMapSvg(map);
    EXPECT_EQ(countOf(svg, "<g class=\"sensor\""), 3u);
    const auto labelY = [&svg](const std::string& id) {
        const std::size_t group = svg.find("id=\"sensor-" + id + "\"");
        return attributeAfter(svg, svg.find("<text", group), "y");
    };
    EXPECT_GT(labelY("002"), labelY("001") + 10);  // stacked below, not drawn over it
    EXPECT_NE(svg.find(">Sensors: 3</text>"), std::string::npos);
}

TEST(PlacementMap, ScalesToAnyCoordinateRangeWithoutCrowding) {
    struct Case {
        const char* name;
        PointList points;
    };
    const Case cases[] = {
        {"50 x 50 grid, step 1", squareGrid(50)},
        {"10 x 10 grid, step 1000, negative origin", squareGrid(10, 1000, -5000)},
        {"5 x 5 grid at the ends of the int32 range", squareGrid(5, 1000000000, -2000000000)},
        {"a line of 30 points",
         [] {
             PointList line;
             for (std::int32_t x = 0; x < 30; ++x) line.push_back({x * 7, 3});
             return line;
         }()},
        {"a single point", {{4, 4}}},
    };
    for (const Case& c : cases) {
        PlacementMap map;
        map.gridPoints = c.points;
        // For the single point both sensors are the same point, which is then covered twice and
        // drawn as an overlap, not as a tint.
        map.sensors = {c.points.front(), c.points.back()};
        map.coverage = {{c.points.front()}, {c.points.back()}};
        const std::string svg = placementMapSvg(map);
        const double width = attributeAfter(svg, 0, "width");
        const double height = attributeAfter(svg, 0, "height");
        EXPECT_GE(width, 800) << c.name;
        EXPECT_LE(width, 1250) << c.name;
        EXPECT_LE(height, 1400) << c.name;

        const std::vector<Position> dots = gridDots(svg);
        ASSERT_EQ(dots.size(), c.points.size()) << c.name;
        double closest = 1e300;
        for (std::size_t i = 0; i < dots.size(); ++i) {
            EXPECT_GT(dots[i].x, 0) << c.name;
            EXPECT_LT(dots[i].x, width) << c.name;
            EXPECT_GT(dots[i].y, 0) << c.name;
            EXPECT_LT(dots[i].y, height) << c.name;
            // Consecutive dots are enough: points of a grid's column follow one another at the
            // smallest distance there is, and the jump to the next column is never shorter. The
            // same goes for the line.
            if (i > 0) closest = std::min(closest, std::hypot(dots[i].x - dots[i - 1].x, dots[i].y - dots[i - 1].y));
        }
        // Neighbouring tints do not run into each other and the dots stay
        // visible. The first circle after the coverage group starts is a
        // tint, or the ring of an overlap when no point is covered once.
        const double tintRadius = attributeAfter(svg, svg.find("<circle", svg.find("<g class=\"coverage\"")), "r");
        const double dotRadius = attributeAfter(svg, svg.find("<circle", svg.find("class=\"grid-points\"")), "r");
        // A single dot has no neighbour, and `closest` would still be its starting value.
        if (dots.size() > 1) {
            EXPECT_LT(2 * tintRadius, closest) << c.name;
        }
        EXPECT_GE(dotRadius, 1.2) << c.name;
        EXPECT_GT(tintRadius, dotRadius) << c.name;
        expectRenders(svg, c.name);
    }
}

TEST(PlacementMap, ColoursCycleAndTheTintShapeChangesWithEachCycle) {
    PlacementMap map;
    map.gridPoints = squareGrid(10);
    for (std::int32_t k = 0; k < 26; ++k) {
        // The division comes first, so the rows are y = 0, 4 and 8: k = 25 gives (5, 8). Each
        // sensor covers the point just above it, at y = 1, 5 or 9, which is still on the grid and
        // is covered by nobody else, so there are 26 tints and no overlap.
        const Point p{k % 10, k / 10 * 4};
        map.sensors.push_back(p);
        map.coverage.push_back({{p.x, p.y + 1}});
    }
    const std::string svg = placementMapSvg(map);
    EXPECT_EQ(countOf(svg, "<g class=\"sensor\""), 26u);
    EXPECT_EQ(countOf(svg, ">026</text>"), 1u);
    // 12 discs, 12 squares, 2 diamonds; sensor 013 has 001's colour.
    const std::size_t coverage = svg.find("<g class=\"coverage\"");
    const std::string tints = svg.substr(coverage, svg.find("</g>", coverage) - coverage);
    EXPECT_EQ(countOf(tints, "<circle"), 12u);
    EXPECT_EQ(countOf(tints, "<rect"), 12u);
    EXPECT_EQ(countOf(tints, "<path"), 2u);
    const auto markerColour = [&svg](const std::string& id) {
        // The first fill behind the ID is the marker's. The 6 skips fill=" and the 7 characters
        // are a colour written as # and six digits.
        const std::size_t at = svg.find("fill=\"", svg.find("id=\"sensor-" + id + "\"")) + 6;
        return svg.substr(at, 7);
    };
    EXPECT_EQ(markerColour("013"), markerColour("001"));
    EXPECT_NE(markerColour("002"), markerColour("001"));
    expectRenders(svg, "26 sensors");
}

TEST(PlacementMap, TextIsEscapedForXml) {
    // Each byte that is not part of a valid character becomes one question mark, so a rejected
    // sequence of three bytes gives three. Valid characters of two, three and four bytes pass
    // unchanged. ED A0 80 would be U+D800, a surrogate, F4 90 80 80 would be U+110000, just past
    // the end of Unicode, and EF BF BF is U+FFFF, which XML does not allow.
    const struct {
        std::string raw;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain name.csv", "plain name.csv"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
        {"tab\there\nnew", "tab?here?new"},
        {"h\xc3\xbcgel \xe2\x82\xac \xf0\x9f\x98\x80", "h\xc3\xbcgel \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"bad \xff byte", "bad ? byte"},
        {"cut \xc3", "cut ?"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"above range \xf4\x90\x80\x80", "above range ????"},
        {"noncharacter \xef\xbf\xbf", "noncharacter ???"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeXmlText(c.raw), c.escaped) << c.raw;

    PlacementMap map = smallMap();
    map.graphName = "<hills> & \"dales\" \xff.csv";
    const std::string svg = placementMapSvg(map);
    EXPECT_NE(svg.find("<title>Sensor placement on &lt;hills&gt; &amp; &quot;dales&quot; ?.csv</title>"),
              std::string::npos);
    EXPECT_EQ(svg.find("<hills>"), std::string::npos);
    expectRenders(svg, "escaped graph name");
}

TEST(PlacementMap, CollectsEveryGraphPointOnceAndTheLocationsCoverage) {
    literal::AdjacencyMap lists;
    // (5, -2) occurs only as a neighbour and (3, 3) only as the owner of a list, while (1, 0) is
    // both and even lists itself. All must appear, each once, so both sides of the lists have to
    // be collected and doubles removed.
    lists[{0, 0}] = {{{1, 0}, 1, 1}, {{5, -2}, 2, 2}};
    lists[{1, 0}] = {{{0, 0}, 1, 1}, {{1, 0}, 1, 1}};
    lists[{3, 3}] = {{{0, 0}, 4, 4}};
    const AdjacencyMap adjacency = compactCopy(lists);
    CoverageMap coverage;
    coverage[{0, 0}] = {{1, 0}, {5, -2}};
    coverage[{1, 0}] = {{0, 0}};
    RunReport report;
    report.maxOverlap = 0.5;
    report.meanOverlap = 0.25;
    report.locations = {{1, 0}, {0, 0}, {9, 9}};  // (9,9): a boundary point outside the graph

    const PlacementMap map =
        collectPlacementMap(report.locations, report.maxOverlap, report.meanOverlap, adjacency, coverage, 7, "g.csv");
    const PointList expectedPoints = {{0, 0}, {1, 0}, {3, 3}, {5, -2}};
    EXPECT_EQ(map.gridPoints, expectedPoints);
    // The sensors keep the order of the report, which differs from the sorted order here, and
    // coverage[i] belongs to sensors[i]. The boundary point (9, 9) stays a sensor with an empty
    // set but does not become a grid point.
    EXPECT_EQ(map.sensors, report.locations);
    ASSERT_EQ(map.coverage.size(), 3u);
    EXPECT_EQ(map.coverage[0], PointList({{0, 0}}));
    EXPECT_EQ(map.coverage[1], PointList({{1, 0}, {5, -2}}));
    EXPECT_TRUE(map.coverage[2].empty());
    EXPECT_EQ(map.neighbourhoodSize, 7u);
    EXPECT_EQ(map.maxOverlap, 0.5);
    EXPECT_EQ(map.meanOverlap, 0.25);
    EXPECT_EQ(map.graphName, "g.csv");
}

TEST(PlacementMap, WritesTheDocumentOrReportsTheFileItCannotWrite) {
    ScratchDirectory dir;
    const PlacementMap map = smallMap();
    std::ostringstream err;
    const std::string path = (dir.path / "map.svg").string();
    // The same `err` serves the next call too, so it must still be empty here for that message to
    // be compared as a whole.
    EXPECT_TRUE(writesAll(err, [&] { write_placement_map(path, map); }));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(readTextFile(path), placementMapSvg(map));

    const std::string directory = dir.path.string();
    EXPECT_FALSE(writesAll(err, [&] { write_placement_map(directory, map); }));
    EXPECT_EQ(err.str(), "Error opening file " + directory + "\nError: is a directory\n");

    std::ostringstream fullErr;
    // The device is refused because of its kind, before any writing: the message speaks of opening
    // the file, not of a full disk.
    EXPECT_FALSE(writesAll(fullErr, [&] { write_placement_map("/dev/full", map); }));
    EXPECT_EQ(fullErr.str(), "Error opening file /dev/full\nError: is a device, pipe or socket, not a regular file\n");
}
