// The JSON report's text: keys in order, nulls for what a run never reached,
// full precision, and safe text for any bytes.
#include "io/json_report.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonReport, FailedRunKeepsEveryKeyWithNullsAndTheError) {
    RunJson report;
    report.version = "0.3.1";
    report.generators = 3;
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
    report.maximumOverlap = 1.0 / 3.0;
    report.meanOverlap = 0.1;
    report.locations = {{22, 36}, {-1, 0}};
    OptimisationJson optimisation;
    optimisation.literalMaximumOverlap = 0.5;
    optimisation.literalLocations = {{1, 2}};
    optimisation.lowerBound = 0.25;
    optimisation.provenOptimal = true;
    optimisation.stoppedBy = "proof";
    report.optimisation = optimisation;
    const std::string text = jsonReportText(report);
    EXPECT_NE(text.find("\"maximum_overlap\": 0.3333333333333333,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"locations\": [\n    {\n      \"id\": \"001\",\n      \"x\": 22,\n      \"y\": 36\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"id\": \"002\",\n      \"x\": -1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"optimisation\": {\n    \"literal\": {\n      \"maximum_overlap\": 0.5,"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"lower_bound\": 0.25,\n    \"proven_optimal\": true,\n    \"stopped_by\": \"proof\","),
              std::string::npos)
        << text;
}
