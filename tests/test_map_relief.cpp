// The relief under a map: its checks, the hillshade's light, and the PNG and base64 that embed it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/map_relief.h"
#include "io/png_image.h"
#include "model/error.h"

namespace {

// Checks the shading of a relief, its usability rules and the PNG and base64 encoders by their
// results alone. The relief tests build sloping ground with plane, damage it where needed, and
// compare shades from reliefShade. The PNG test reads the file back chunk by chunk with bigEndian,
// then inflates the pixels with zlib and compares them with bytes written by hand. The tests share
// no state, so their order does not matter.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast comes before widening because char may be signed: a byte 0xff would otherwise
    // extend into the upper bits. Bytes 00 00 01 02 give 258.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// A plane z = a x + b y on a w x h grid of 10 m cells.
MapRelief plane(std::int32_t w, std::int32_t h, double a, double b) {
    MapRelief relief;
    relief.width = w;
    relief.height = h;
    relief.minX = 1000;
    relief.maxX = 1000 + 10.0 * w;
    relief.minY = 2000;
    relief.maxY = 2000 + 10.0 * h;
    for (std::int32_t row = 0; row < h; ++row) {
        for (std::int32_t column = 0; column < w; ++column) {
            const double x = relief.minX + 10 * (column + 0.5);
            // Row 0 is the northern edge, so y falls as the row grows, and heights are taken at
            // cell centres. With h = 5, row 0 lies at 2050 - 5 = 2045 and adds b * 45.
            const double y = relief.maxY - 10 * (row + 0.5);
            relief.heights.push_back(static_cast<float>(a * (x - 1000) + b * (y - 2000)));
        }
    }
    return relief;
}

}  // namespace

TEST(MapRelief, LevelGroundIsMidGreyAndSlopesFacingTheNorthWestAreLighter) {
    // Index 2 * 5 + 2 = 12 is row 2, column 2: the centre cell, with neighbours on every side.
    const auto middle = [](const MapRelief& r) { return reliefShade(r)[static_cast<std::size_t>(2 * r.width + 2)]; };
    EXPECT_EQ(middle(plane(5, 5, 0, 0)), 180);
    // With a = 0.5 and b = -0.5 the ground rises to the east and falls to the north, so its lowest
    // corner is the north-west one.
    const int facingNorthWest = middle(plane(5, 5, 0.5, -0.5));  // rising to the south-east
    const int facingSouthEast = middle(plane(5, 5, -0.5, 0.5));
    const int facingNorthEast = middle(plane(5, 5, -0.5, -0.5));
    EXPECT_GT(facingNorthWest, 230);
    EXPECT_LT(facingSouthEast, 100);
    // Across the light the slope only tilts the ground away from it: a little darker than level.
    EXPECT_LT(facingNorthEast, 180);
    EXPECT_GT(facingNorthEast, facingSouthEast);
    // Every cell of a plane has one slope: the edges, which use one neighbour, too.
    const MapRelief ramp = plane(4, 3, 0.3, 0.1);
    // Index 5 of the 4 x 3 grid is row 1, column 1, an inner cell, so the loop holds the edge
    // cells to an inner cell's shade.
    for (const std::uint8_t grey : reliefShade(ramp)) EXPECT_EQ(grey, reliefShade(ramp)[5]);
}

TEST(MapRelief, CellsWithoutDataAreBlackAndTheirNeighboursUseTheOthers) {
    MapRelief relief = plane(3, 3, 0.2, 0);
    relief.heights[4] = std::numeric_limits<float>::quiet_NaN();  // the middle cell
    const std::vector<std::uint8_t> grey = reliefShade(relief);
    EXPECT_EQ(grey[4], 0);
    // The cells beside it still see the plane's slope through their other neighbours.
    EXPECT_EQ(grey[1], reliefShade(plane(3, 3, 0.2, 0))[1]);
    // Cells 1 and 7 lie on the top and bottom edge, so the hole was their only vertical neighbour.
    // The plane rises along the row only, where both their neighbours remain.
    EXPECT_EQ(grey[7], reliefShade(plane(3, 3, 0.2, 0))[7]);
}

TEST(MapRelief, ProblemsOfSizeExtentAndHeights) {
    EXPECT_TRUE(reliefUsable(plane(2, 3, 0, 0)));
    // The limit is inclusive: a side of exactly largestReliefSide passes, and one cell more is the
    // "too wide" case below.
    EXPECT_NO_THROW(requireUsableRelief(plane(largestReliefSide, 1, 0, 0)));
    struct Case {
        const char* what;
        MapRelief relief;
    };
    // The lines after the list damage cases 2 to 6 by index, so a new case belongs at the end or
    // those indices must move with it.
    std::vector<Case> cases = {{"no cells", MapRelief{}},
                               {"too wide", plane(largestReliefSide + 1, 1, 0, 0)},
                               {"heights missing", plane(2, 2, 0, 0)},
                               {"no area", plane(2, 2, 0, 0)},
                               {"turned over", plane(2, 2, 0, 0)},
                               {"not finite", plane(2, 2, 0, 0)},
                               {"an infinite height", plane(2, 2, 0, 0)}};
    cases[2].relief.heights.pop_back();
    cases[3].relief.maxX = cases[3].relief.minX;
    // This puts maxY at 1999, below minY at 2000.
    cases[4].relief.maxY = cases[4].relief.minY - 1;
    // Comparisons with NaN are false, so a test for a reversed or empty extent need not notice it.
    cases[5].relief.minX = std::numeric_limits<double>::quiet_NaN();
    // Infinity spoils the whole relief, whereas a NaN height, as in the test above, only marks one
    // cell without data.
    cases[6].relief.heights[0] = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        EXPECT_FALSE(reliefUsable(c.relief)) << c.what;
        EXPECT_THROW(requireUsableRelief(c.relief), TrelkError) << c.what;
        // A relief that cannot be used is shaded black, never read out of bounds.
        for (const std::uint8_t grey : reliefShade(c.relief)) EXPECT_EQ(grey, 0) << c.what;
    }
}

TEST(PngImage, Base64OfTheStandardsExamples) {
    // The lengths cover both paddings and none. The last case reaches the end of the alphabet: ff
    // fe 00 splits into 63, 63, 56, 0, hence "//4A". Its length is given because a zero byte would
    // end the literal.
    const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << text;
}

TEST(PngImage, ChunksHoldTheSizeTheCrcsAndThePixelsRowByRow) {
    const std::vector<std::uint8_t> grey = {0, 10, 20, 30, 40, 50};
    const std::vector<std::uint8_t> alpha = {255, 0, 255, 255, 0, 255};
    const std::string png = greyAlphaPng(3, 2, grey, alpha);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    std::vector<std::string> types;
    std::string idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it takes 12 bytes
    // plus its data.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png, at);
        // Type and data stay together because the CRC covers both, but not the length.
        const std::string typed = png.substr(at + 4, 4 + length);
        const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
        EXPECT_EQ(bigEndian(png, at + 8 + length), crc32(0, bytes, static_cast<uInt>(typed.size())));
        types.push_back(typed.substr(0, 4));
        if (types.back() == "IHDR") {
            EXPECT_EQ(bigEndian(typed, 4), 3u);
            EXPECT_EQ(bigEndian(typed, 8), 2u);
            EXPECT_EQ(typed.substr(12), std::string("\x08\x04\x00\x00\x00", 5));
        }
        // The data of all IDAT chunks joined in order form one zlib stream.
        if (types.back() == "IDAT") idat += typed.substr(4);
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Each of the 2 rows has a filter byte and 3 pixels of grey and alpha: 2 * (1 + 6) = 14 bytes.
    std::string raw(2 * (1 + 3 * 2), '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                         static_cast<uLong>(idat.size())),
              Z_OK);
    // A grey value survives under zero alpha: the second pixel is 0a 00, not 00 00.
    EXPECT_EQ(raw, std::string("\0\0\xff\x0a\x00\x14\xff"
                               "\0\x1e\xff\x28\x00\x32\xff",
                               14));
    EXPECT_THROW(greyAlphaPng(3, 2, grey, {1, 2}), std::invalid_argument);
    EXPECT_THROW(greyAlphaPng(0, 0, {}, {}), std::invalid_argument);
}
