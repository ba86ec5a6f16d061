// The JSON report's text: keys in order, nulls for what a run never reached,
// full precision, and safe text for any bytes.
#include "io/json_report.h"

#include <gtest/gtest.h>

#include <string>

// Compares the whole text, so a changed key order, indent or final newline fails here too. Fields
// left unset come out as null, the two lists as [], and the optimisation key is left out
// altogether.
TEST(JsonReport, FailedRunKeepsEveryKeyWithNullsAndTheError) {
    RunJson report;
    report.version = "0.3.1";
    report.generators = 3;
    // The byte 0xff can't occur in UTF-8, so the expected text has the replacement character
    // U+FFFD (bytes ef bf bd) in its place.
    report.graph = "g\xff.csv";
    report.exitStatus = 2;
    report.error = "g.csv, line 3: \"\x1b\"";
    EXPECT_EQ(jsonReportText(report),
              "{\n"
              "  \"version\": \"0.3.1\",\n"
              "  \"generators\": 3,\n"
              "  \"graph\": \"g\xef\xbf\xbd.csv\",\n"
              "  \"boundary\": null,\n"
              "  \"source_points\": null,\n"
              "  \"neighbourhood_size\": null,\n"
              "  \"maximum_overlap\": null,\n"
              "  \"mean_overlap\": null,\n"
              "  \"covered_points\": null,\n"
              "  \"covered_fraction\": null,\n"
              "  \"processing_time_ms\": null,\n"
              "  \"locations\": [],\n"
              "  \"warnings\": [],\n"
              "  \"files\": {\n"
              "    \"results\": null,\n"
              "    \"ldm\": null,\n"
              "    \"qem\": null,\n"
              "    \"map\": null\n"
              "  },\n"
              "  \"exit_status\": 2,\n"
              "  \"error\": \"g.csv, line 3: \\\"\\u001b\\\"\"\n"
              "}\n");
}

TEST(JsonReport, NumbersKeepFullPrecisionAndTheOptimisationIsNested) {
    RunJson report;
    // One third has no exact decimal form. Sixteen digits are expected, and the comma in the
    // searched text makes sure that no digit follows them.
    report.maximumOverlap = 1.0 / 3.0;
    report.meanOverlap = 0.1;
    // The ids come from the position in this list, counted from 1 and padded to three digits: (22,
    // 36) is 001 and (-1, 0) is 002.
    report.locations = {{22, 36}, {-1, 0}};
    OptimisationJson optimisation;
    optimisation.literalMaximumOverlap = 0.5;
    optimisation.literalLocations = {{1, 2}};
    optimisation.lowerBound = 0.25;
    optimisation.provenOptimal = true;
    optimisation.stoppedBy = "proof";
    optimisation.seconds = 1.5;
    optimisation.sumProvenOptimal = true;
    optimisation.meanLowerBound = 0.1;
    report.optimisation = optimisation;
    const std::string text = jsonReportText(report);
    EXPECT_NE(text.find("\"maximum_overlap\": 0.3333333333333333,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"locations\": [\n    {\n      \"id\": \"001\",\n      \"x\": 22,\n      \"y\": 36\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"id\": \"002\",\n      \"x\": -1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"optimisation\": {\n    \"literal\": {\n      \"maximum_overlap\": 0.5,"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"lower_bound\": 0.25,\n    \"proven_optimal\": true,\n    \"stopped_by\": \"proof\","),
              std::string::npos)
        << text;
    // The closing brace and comma pin mean_lower_bound as the last key of the nested object, with
    // more keys of the report after it.
    EXPECT_NE(text.find("\"seconds\": 1.5,\n    \"sum_proven_optimal\": true,\n    \"mean_lower_bound\": 0.1\n  },"),
              std::string::npos)
        << text;
}

TEST(JsonReport, TheSearchsPlacementKeepsItsWarningsAndSaysWhetherItCompares) {
    RunJson report;
    report.warnings = {"about the input"};
    OptimisationJson optimisation;
    optimisation.literalWarnings = {"the search's placement, which --optimise replaced, puts 2 sensors at (1, 2)"};
    report.optimisation = optimisation;
    std::string text = jsonReportText(report);
    EXPECT_NE(text.find("\"warnings\": [\n    \"about the input\"\n  ],"), std::string::npos) << text;
    // The leading spaces tie this list to the literal object, apart from the report's own warnings
    // above. Neither comparison field has been set yet, so this also pins their defaults: true,
    // and a null reason.
    EXPECT_NE(text.find("      \"warnings\": [\n        \"the search's placement, which --optimise replaced, puts 2 "
                        "sensors at (1, 2)\"\n      ]\n    },\n    \"literal_comparable\": true,\n"
                        "    \"literal_incomparable_reason\": null,\n    \"lower_bound\""),
              std::string::npos)
        << text;
    report.optimisation->literalComparable = false;
    report.optimisation->notComparableReason = "why";
    text = jsonReportText(report);
    EXPECT_NE(text.find("\"literal_comparable\": false,\n    \"literal_incomparable_reason\": \"why\","),
              std::string::npos)
        << text;
}

TEST(JsonReport, ASweepIsAListOfTheReports) {
    RunJson first;
    first.generators = 3;
    RunJson second;
    second.generators = 4;
    const std::string text = jsonReportListText({first, second});
    // An unset version is written as an empty string, not as null.
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"version\": \"\",\n    \"generators\": 3,")) << text;
    // Reports keep the order they were given in, each indented two spaces deeper than when written
    // alone.
    EXPECT_NE(text.find("\n  },\n  {\n    \"version\": \"\",\n    \"generators\": 4,"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  }\n]\n")) << text;
    // With no reports the brackets stay together on one line.
    EXPECT_EQ(jsonReportListText({}), "[]\n");
}
