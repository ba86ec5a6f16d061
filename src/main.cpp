// trelk: recommends where to place N sensors on a grid so that their coverage
// neighbourhoods overlap as little as possible. Asks its questions on the
// console, runs the computation and waits for Enter before it exits.
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "driver/run_stages.h"

namespace {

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

// A formatted integer read; the rest of the line is discarded. Writes the
// error and returns false when the answer is not a whole number of at least 2.
bool askGeneratorCount(std::int32_t& count) {
    std::cout << "Enter the number of generators: " << std::flush;
    const bool read = static_cast<bool>(std::cin >> count);
    if (!read) std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (read && count >= 2) return true;
    std::cerr << "Error: the number of generators "
              << (read ? "is " + std::to_string(count) : std::string("is not a whole number"))
              << "; enter a whole number of at least 2." << std::endl;
    return false;
}

// Only a lower-case y means yes. One character after the answer is discarded.
bool askBoundaryGiven() {
    std::cout << "Boundary File? [y/n]: " << std::flush;
    char answer = 0;
    if (!(std::cin >> answer)) answer = 0;
    std::cin.get();
    return answer == 'y';
}

}  // namespace

int main() {
    writeBanner();
    RunRequest request;
    if (!askGeneratorCount(request.generatorCount)) return exitInvalidInput;
    std::cout << "Enter the path to the graph CSV file: " << std::flush;
    request.graphPath = readLine();
    std::cout << "Received" << std::endl;
    if (askBoundaryGiven()) {
        std::cout << "Enter the path to the boundary file: " << std::flush;
        request.boundaryPath = readLine();
        request.boundaryGiven = true;
    }
    const RunOutcome outcome = runStages(request, fastPlacementEngine, std::cout, std::cerr);
    if (!outcome.finished) return outcome.exitStatus;
    std::cout << "Press Enter to exit..." << std::flush;
    std::cin.get();
    return outcome.exitStatus;
}
