// How a run that stops is described: advice on exhausted memory only where it helps, naming the right file.
#include "run/run_failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "run/run_types.h"

namespace {

template <typename Exception>
RunFailure failureFrom(const Exception& exception, const char* stage) {
    try {
        throw exception;
    } catch (...) {
        return describeCurrentFailure(stage);
    }
}

}  // namespace

TEST(RunFailure, ExhaustedMemoryGetsAdviceOnlyWhereItHelps) {
    const std::string fewerRows =
        "; a graph with fewer rows (for example each source point keeping only its nearest targets) needs less memory";
    const std::string boundary = "; a boundary file with fewer candidate locations needs far less memory";
    struct Case {
        const char* stage;
        std::string advice;
    };
    const Case cases[] = {
        {"reading the graph file", fewerRows},
        {"building the adjacency index", fewerRows},
        {"sorting the neighbour lists", fewerRows},
        {"reading the boundary file", ""},
        {"reading the keep file", ""},
        {"checking the placement request", ""},
        {"building the coverage neighbourhoods", ""},
        {"building the candidate pair queue", boundary},
        {"searching for a placement", boundary},
        {"optimising the placement", boundary},
        {"writing the results", ""},
        {"drawing the map", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        const RunFailure outOfMemory = failureFrom(std::bad_alloc(), c.stage);
        EXPECT_EQ(outOfMemory.status, exitFailure);
        EXPECT_EQ(outOfMemory.message, std::string("out of memory while ") + c.stage + c.advice);
        const RunFailure tooLarge = failureFrom(std::length_error("vector::reserve"), c.stage);
        EXPECT_EQ(tooLarge.status, exitFailure);
        EXPECT_EQ(tooLarge.message, std::string("too large while ") + c.stage + ": vector::reserve" + c.advice);
    }
}
