// The stages of a run, in the order a run passes them, and the words that name each in messages.
#pragma once

enum class RunStage {
    starting,
    readingGraph,
    takingRows,  // a graph given as arrays instead of a file
    buildingIndex,
    sortingLists,
    readingBoundary,
    readingKeep,
    checkingRequest,
    buildingCoverage,
    buildingQueue,
    searching,
    scoring,  // a given placement scored instead of searched for
    optimising,
    writingResults,
    drawingMap,
    finished,
};

// "reading the graph file", "searching for a placement", ...: what the run
// was doing, as error messages and the progress display say it.
constexpr const char* stageName(RunStage stage) {
    switch (stage) {
        case RunStage::starting: return "starting";
        case RunStage::readingGraph: return "reading the graph file";
        case RunStage::takingRows: return "taking the rows";
        case RunStage::buildingIndex: return "building the adjacency index";
        case RunStage::sortingLists: return "sorting the neighbour lists";
        case RunStage::readingBoundary: return "reading the boundary file";
        case RunStage::readingKeep: return "reading the keep file";
        case RunStage::checkingRequest: return "checking the placement request";
        case RunStage::buildingCoverage: return "building the coverage neighbourhoods";
        case RunStage::buildingQueue: return "building the candidate pair queue";
        case RunStage::searching: return "searching for a placement";
        case RunStage::scoring: return "scoring the given placement";
        case RunStage::optimising: return "optimising the placement";
        case RunStage::writingResults: return "writing the results";
        case RunStage::drawingMap: return "drawing the map";
        case RunStage::finished: return "finished";
    }
    return "running";
}
