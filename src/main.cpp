// trelk: recommends where to place N sensors on a grid so that their coverage
// neighbourhoods overlap as little as possible. Runs the console dialogue, then
// drives the stages one after another and writes the three result files.
#include <cstdint>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "io/csv_reader.h"
#include "io/input_error.h"
#include "io/matrix_writer.h"
#include "io/path_check.h"
#include "io/run_summary.h"
#include "io/sensor_ids.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "search/placement_search.h"

namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;      // outputs lost, or memory exhausted
constexpr int exitInvalidInput = 2;

// Thrown where the run cannot go on; main writes the message on standard error.
struct RunStop {
    int status;
    std::string message;
};

[[noreturn]] void stopRun(int status, const std::string& message) { throw RunStop{status, message}; }

void writeBanner() {
    std::cout << "Welcome to TRELK v0.3.1." << std::endl;
    std::cout << "Developed by the trelk project team." << std::endl;
    std::cout << "This program takes a csv used to store a graph of distances." << std::endl;
    std::cout << "CSV must be headered with x1, y1, x2, y2, quasimetric embedding distance, and linear distance."
              << std::endl;
    std::cout << "Need help? Ask the trelk project maintainers (see the README for how to reach them)."
              << std::endl;
}

std::string readLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

std::int32_t askGeneratorCount() {
    std::cout << "Enter the number of generators: " << std::flush;
    std::int32_t count = 0;
    const bool read = static_cast<bool>(std::cin >> count);
    if (!read) std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (!read) {
        stopRun(exitInvalidInput,
                "the number of generators is not a whole number; enter a whole number of at least 2");
    }
    if (count < 2) {
        stopRun(exitInvalidInput, "the number of generators is " + std::to_string(count) +
                                      "; enter a whole number of at least 2");
    }
    return count;
}

// Only a lower-case y means yes. One character after the answer is discarded.
bool askBoundaryGiven() {
    std::cout << "Boundary File? [y/n]: " << std::flush;
    char answer = 0;
    if (!(std::cin >> answer)) answer = 0;
    std::cin.get();
    return answer == 'y';
}

void requireReadable(const std::string& what, const std::string& path) {
    const std::string reason = unreadableReason(path);
    if (!reason.empty()) {
        stopRun(exitInvalidInput, "cannot open the " + what + " \"" + path + "\": " + reason);
    }
}

void requireGeneratorsFit(std::int32_t generatorCount, std::size_t sourcePoints) {
    const std::uint64_t required = 2 * static_cast<std::uint64_t>(generatorCount);
    if (required <= sourcePoints) return;
    const std::uint64_t largest = sourcePoints / 2;
    std::string message = "the graph has " + std::to_string(sourcePoints) + " source point" +
                          (sourcePoints == 1 ? "" : "s") + ", too few for " +
                          std::to_string(generatorCount) + " generators (each needs two)";
    message += largest >= 2 ? "; the largest count allowed is " + std::to_string(largest)
                            : "; at least 4 source points are needed";
    stopRun(exitInvalidInput, message);
}

int run() {
    writeBanner();
    const std::int32_t generatorCount = askGeneratorCount();
    std::cout << "Enter the path to the graph CSV file: " << std::flush;
    const std::string graphPath = readLine();
    std::cout << "Received" << std::endl;
    const bool boundaryAnswer = askBoundaryGiven();
    const std::string sensorIdHeader = generateSensorIDs(generatorCount);
    std::string boundaryPath;
    bool boundaryGiven = false;
    if (boundaryAnswer) {
        std::cout << "Enter the path to the boundary file: " << std::flush;
        boundaryPath = readLine();
        boundaryGiven = true;
    }

    std::cout << "Reading files. Please be patient." << std::endl;
    const WallTime startTime = WallClock::now();
    const char* stage = "reading the graph file";
    try {
        requireReadable("graph file", graphPath);
        if (boundaryGiven) requireReadable("boundary file", boundaryPath);
        const DistanceRows rows = read_csv(graphPath);
        if (rows.empty()) {
            stopRun(exitInvalidInput, "the graph file \"" + graphPath +
                                          "\" holds no data line with a quasimetric embedding "
                                          "distance above 0; at least one is needed");
        }
        stage = "reading the boundary file";
        const PointList boundaryPoints = read_csv_boundary(boundaryPath);
        if (boundaryGiven && boundaryPoints.empty()) {
            stopRun(exitInvalidInput, "the boundary file \"" + boundaryPath +
                                          "\" holds no points; at least one is needed");
        }

        stage = "building the adjacency index";
        AdjacencyMap adjacency = buildAdjacencyMap(rows);
        const RankedPoints rankedPoints = rankPoints(adjacency);
        requireGeneratorsFit(generatorCount, rankedPoints.size());

        stage = "building the coverage neighbourhoods";
        CoverageMap coverage = buildCoverageMap(adjacency, generatorCount);
        stage = "building the candidate pair queue";
        CandidatePairSet candidatePairs =
            buildCandidatePairs(boundaryGiven, boundaryPoints, rankedPoints, std::cout);
        stage = "searching for a placement";
        const SearchHistory history = runPlacementSearch(rankedPoints, generatorCount, coverage,
                                                         candidatePairs, startTime, std::cout);

        stage = "writing the results";
        bool outputsWritten = false;
        const std::optional<RunReport> report =
            reportRunSummary(history, std::cout, std::cerr, outputsWritten);
        if (!report) stopRun(exitFailure, "no placement could be evaluated");
        outputsWritten &= write_file("ldm", report->locations, sensorIdHeader, adjacency, std::cerr);
        outputsWritten &= write_file("qem", report->locations, sensorIdHeader, adjacency, std::cerr);

        std::cout << "Press Enter to exit..." << std::flush;
        std::cin.get();
        return outputsWritten ? exitOk : exitFailure;
    } catch (const InputError& error) {
        stopRun(exitInvalidInput, describeInputError(error));
    } catch (const std::bad_alloc&) {
        stopRun(exitFailure, std::string("out of memory while ") + stage +
                                 "; a boundary file with fewer candidate locations needs far less memory");
    }
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const RunStop& stop) {
        std::cout << std::flush;
        std::cerr << "Error: " << stop.message << "." << std::endl;
        return stop.status;
    }
}
