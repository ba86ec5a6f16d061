// How a run that stops is described: advice on exhausted memory only where it helps, naming the right file.
#include "run/run_failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "io/input_error.h"
#include "prep/queue_memory.h"
#include "run/run_types.h"

namespace {

// Throws the exception and describes it from inside the handler, because describeCurrentFailure is
// handed the stage but no exception and has to find the one in flight. The template parameter
// keeps the exact type: a throw expression copies the static type, so a parameter of type const
// std::exception& would cut a bad_alloc down to its base.
template <typename Exception>
RunFailure failureFrom(const Exception& exception, RunStage stage) {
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
        RunStage stage;
        std::string advice;
    };
    // Each stage is paired with the advice that must end its message. An empty string means the
    // text stops after the stage name, or after the what() text for a length_error.
    const Case cases[] = {
        {RunStage::readingGraph, fewerRows}, {RunStage::buildingIndex, fewerRows}, {RunStage::sortingLists, fewerRows},
        {RunStage::readingBoundary, ""},     {RunStage::readingKeep, ""},          {RunStage::checkingRequest, ""},
        {RunStage::buildingCoverage, ""},    {RunStage::buildingQueue, boundary},  {RunStage::searching, boundary},
        {RunStage::optimising, boundary},    {RunStage::writingResults, ""},       {RunStage::drawingMap, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stageName(c.stage));
        const RunFailure outOfMemory = failureFrom(std::bad_alloc(), c.stage);
        EXPECT_EQ(outOfMemory.status, exitFailure);
        EXPECT_EQ(outOfMemory.message, std::string("out of memory while ") + stageName(c.stage) + c.advice);
        // A length_error carries its own text into the message, between the stage and the advice,
        // while the bad_alloc above adds none.
        const RunFailure tooLarge = failureFrom(std::length_error("vector::reserve"), c.stage);
        EXPECT_EQ(tooLarge.status, exitFailure);
        EXPECT_EQ(tooLarge.message,
                  std::string("too large while ") + stageName(c.stage) + ": vector::reserve" + c.advice);
    }
}

TEST(RunFailure, EachKindOfErrorHasOneStatusAndOnePythonException) {
    struct Case {
        RunFailure failure;
        ErrorKind kind;
        int status;
        std::string python;
    };
    // The error is kept in a variable because the message made from it is compared after the loop
    // with the reader's own description.
    InputError badLine;
    badLine.path = "g.csv";
    badLine.line = 3;
    badLine.lineFault = LineFault::TooFewFields;
    badLine.fieldsFound = 2;
    badLine.fieldsExpected = 6;
    // The checks after the loop pick cases by position: 0 must stay the bad line and 1 the RunStop
    // built with true, which has to come back as aboutTheCount. A new case therefore belongs at
    // the end.
    const Case cases[] = {
        {failureFrom(badLine, RunStage::readingGraph), ErrorKind::invalidInput, 2, "InputError"},
        {failureFrom(RunStop(ErrorKind::invalidInput, "no", true), RunStage::checkingRequest), ErrorKind::invalidInput,
         2, "InputError"},
        {failureFrom(std::bad_alloc(), RunStage::searching), ErrorKind::outOfMemory, 1, "MemoryError"},
        {failureFrom(QueueTooLarge(10, 2048, 1024), RunStage::checkingRequest), ErrorKind::outOfMemory, 1,
         "MemoryError"},
        {failureFrom(RunInterrupted(), RunStage::searching), ErrorKind::interrupted, 130, "KeyboardInterrupt"},
        {failureFrom(std::runtime_error("odd"), RunStage::searching), ErrorKind::failed, 1, "TrelkError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.message);
        // Status 130 for the interrupted run follows the shell convention of 128 plus the signal
        // number, with SIGINT being 2.
        EXPECT_EQ(c.failure.kind, c.kind);
        EXPECT_EQ(c.failure.status, c.status);
        EXPECT_EQ(errorKindEntry(c.failure.kind).pythonException, c.python);
        EXPECT_FALSE(c.failure.message.empty());
    }
    // The input error's message is the reader's description of the line.
    EXPECT_EQ(cases[0].failure.message, describeInputError(badLine));
    EXPECT_TRUE(cases[1].failure.aboutTheCount);
}
