// The map's label of a coordinate system: the name and the metre unit read from WKT 1 and 2, and text it cannot read.
#include "io/crs_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs coordinate system definitions through crsLabelOf and compares the name and the metre flag
// it returns. Each row of the table is independent, and text that cannot be read must give an
// empty name and false, not an error. The flag is true only for a projected system whose own unit
// is the metre: a geographic system with a metre unit gives false, and a foot inside a conversion
// parameter does not count against metre axes. The second test feeds the same function very deep
// and very long text.
TEST(CrsLabel, NamesAndUnitsOfTheDefinitionsGisFilesHold) {
    struct Case {
        std::string what, definition, name;
        bool metres;
    };
    const std::vector<Case> cases = {
        {"WKT 1 as GDAL writes it",
         "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
         "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_"
         "Mercator\"],PARAMETER[\"central_meridian\",9],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS["
         "\"Easting\",EAST],AUTHORITY[\"EPSG\",\"32632\"]]",
         "WGS 84 / UTM zone 32N", true},
        {"ESRI's WKT 1, spaced and on several lines",
         "  PROJCS[\"WGS_1984_UTM_Zone_33N\",\n  GEOGCS[\"GCS_WGS_1984\", UNIT[\"Degree\", 0.017453292519943295]],\n"
         "  PROJECTION[\"Transverse_Mercator\"], UNIT[\"Meter\", 1.0]]\n",
         "WGS_1984_UTM_Zone_33N", true},
        {"WKT 2 with the unit in each axis",
         "PROJCRS[\"ETRS89 / UTM zone 32N\",BASEGEOGCRS[\"ETRS89\",ANGLEUNIT[\"degree\",0.0174532925199433]],"
         "CONVERSION[\"UTM zone 32N\",PARAMETER[\"Scale factor at natural origin\",0.9996,SCALEUNIT[\"unity\",1]],"
         "PARAMETER[\"False easting\",500000,LENGTHUNIT[\"foot\",0.3048]]],CS[Cartesian,2],"
         "AXIS[\"(E)\",east,ORDER[1],LENGTHUNIT[\"metre\",1]],AXIS[\"(N)\",north,ORDER[2],LENGTHUNIT[\"metre\",1]],"
         "ID[\"EPSG\",25832]]",
         "ETRS89 / UTM zone 32N", true},
        {"WKT 2 with one unit for the system, in round brackets",
         "PROJECTEDCRS(\"Local grid\",BASEGEODCRS(\"x\"),CS(Cartesian,2),AXIS(\"x\",east),LENGTHUNIT(\"m\",1.0))",
         "Local grid", true},
        {"a projected system in US survey feet",
         "PROJCS[\"NAD83 / Texas Central (ftUS)\",GEOGCS[\"NAD83\",UNIT[\"degree\",0.01745]],"
         "UNIT[\"US survey foot\",0.304800609601219]]",
         "NAD83 / Texas Central (ftUS)", false},
        {"a geographic system", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"],UNIT[\"metre\",1]]", "WGS 84", false},
        {"a name holding quotes", "PROJCS[\"the \"\"old\"\" grid\",UNIT[\"metre\",1]]", "the \"old\" grid", true},
        {"an EPSG code", "EPSG:32632", "EPSG:32632", false},
        {"empty", "", "", false},
        {"spaces", " \n ", "", false},
        {"an unclosed system", "PROJCS[\"half\",UNIT[\"metre\",1]", "", false},
        {"an unclosed name", "PROJCS[\"half,UNIT[\"metre\",1]]", "", false},
        {"a stray closing bracket", "]PROJCS[\"x\"]", "", false},
        {"JSON", "{\"type\": \"ProjectedCRS\", \"name\": \"x\"}", "", false},
        {"several lines of text", "not\na system", "", false},
        {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0[\xff\"", 14), "", false},
    };
    for (const Case& c : cases) {
        const CrsLabel label = crsLabelOf(c.definition);
        // Both checks print the description, the only clue to which row failed.
        EXPECT_EQ(label.name, c.name) << c.what;
        EXPECT_EQ(label.metres, c.metres) << c.what;
    }
}

TEST(CrsLabel, DeepOrLongTextIsCutOrRefusedNotFollowed) {
    // The brackets balance, 100001 opened and 100001 closed, so the empty name must come from the
    // depth and not from an unclosed bracket. A reader that calls itself for every level could run
    // out of stack on such text.
    std::string deep = "PROJCS[\"deep\"";
    for (int i = 0; i < 100000; ++i) deep += ",A[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    deep += "]";
    EXPECT_EQ(crsLabelOf(deep).name, "");
    // A name that is too long is cut to its first 120 characters instead of being refused, and
    // reading goes on past it, since the unit that follows is still found.
    const CrsLabel longName = crsLabelOf("PROJCS[\"" + std::string(1000, 'n') + "\",UNIT[\"metre\",1]]");
    EXPECT_EQ(longName.name, std::string(120, 'n'));
    EXPECT_TRUE(longName.metres);
    // Plain text is treated differently from a quoted name: "EPSG:32632" is kept as it stands, but
    // 81 characters are refused as a whole and not shortened.
    EXPECT_EQ(crsLabelOf(std::string(81, 'e')).name, "");
}
