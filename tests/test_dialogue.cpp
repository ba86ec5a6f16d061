// The dialogue's answers: read as before, and an answer line past the longest
// allowed stops the dialogue with the line of standard input it is on.
#include "driver/dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Asked {
    bool made = false;
    RunRequest request;
    std::string out;
    std::string err;
};

Asked ask(const std::string& input, std::size_t maxAnswerBytes) {
    std::istringstream in(input);
    std::ostringstream out, err;
    Asked asked;
    asked.made = askRunRequest(in, out, err, asked.request, maxAnswerBytes);
    asked.out = out.str();
    asked.err = err.str();
    return asked;
}

std::string tooLong(int line, const char* prompt) {
    return "Error: standard input, line " + std::to_string(line) + ": the answer to \"" + prompt +
           "\" is longer than 8 bytes; no answer is that long.\n";
}

}  // namespace

TEST(dialogue, AnswersWithinTheLimitReadAsBefore) {
    // Empty lines before the count and the y, the rest of the count line, CRLF.
    const Asked asked = ask("\n\r\n 7 x\r\ng.csv\r\n\ny\r\nb.csv\r\n", 8);
    ASSERT_TRUE(asked.made) << asked.err;
    EXPECT_EQ(asked.request.placement.generatorCount, 7);
    EXPECT_EQ(asked.request.graphPath, "g.csv");
    EXPECT_TRUE(asked.request.placement.boundaryGiven);
    EXPECT_EQ(asked.request.placement.boundaryPath, "b.csv");
    EXPECT_EQ(asked.err, "");
    // A path of exactly the limit, and "yes" whose rest is the boundary path.
    const Asked exact = ask("2\n12345678\nyes\n", 8);
    ASSERT_TRUE(exact.made);
    EXPECT_EQ(exact.request.graphPath, "12345678");
    EXPECT_EQ(exact.request.placement.boundaryPath, "s");
}

TEST(dialogue, AnAnswerPastTheLimitNamesItsLineAndPrompt) {
    const struct {
        const char* name;
        std::string input;
        std::string err;
    } cases[] = {
        {"the count's line", "2 and more\ng.csv\nn\n", tooLong(1, "Enter the number of generators:")},
        {"a count that is no number", "\n\ntwo sensors\n", tooLong(3, "Enter the number of generators:")},
        {"the graph path after empty lines", "\n\n2\ngraph.csv!\nn\n",
         tooLong(4, "Enter the path to the graph CSV file:")},
        {"the boundary path", "2\r\ng.csv\r\n\ny\r\nbounds.csv\r\n",
         tooLong(5, "Enter the path to the boundary file:")},
        {"a path without a line end", "2\ng.csv\ny\n123456789", tooLong(4, "Enter the path to the boundary file:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Asked asked = ask(c.input, 8);
        EXPECT_FALSE(asked.made);
        EXPECT_EQ(asked.err, c.err);
    }
}
