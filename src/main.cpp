// trelk: recommends where to place N sensors on a grid so that their coverage
// neighbourhoods overlap as little as possible. Without arguments it asks its
// questions on the console, runs the computation and waits for Enter before it
// exits; with arguments it takes the same values from the command line and
// runs without prompts (batch mode).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_stages.h"

namespace {

void writeBanner() {
    std::cout << "Welcome to TRELK v" << trelkVersion << "." << std::endl;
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

int runDialogue() {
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

// Why the outputs of a batch run could not be written where asked, or empty.
// Checked before the run so that a mistyped directory does not cost a whole run.
std::string outputLocationProblem(const BatchOptions& options) {
    std::error_code error;
    if (!options.outputDirectory.empty() && !std::filesystem::is_directory(options.outputDirectory, error)) {
        return "the output directory \"" + options.outputDirectory + "\" " +
               (std::filesystem::exists(options.outputDirectory, error) ? "is not a directory" : "does not exist");
    }
    const std::filesystem::path mapDirectory = std::filesystem::path(options.mapPath).parent_path();
    if (!mapDirectory.empty() && !std::filesystem::is_directory(mapDirectory, error)) {
        return "the directory of the map \"" + options.mapPath + "\" does not exist";
    }
    return "";
}

int runBatch(const std::vector<std::string>& arguments) {
    const CommandLineResult parsed = parseCommandLine(arguments);
    switch (parsed.action) {
        case CommandLineAction::help:
            std::cout << helpText() << std::flush;
            return exitOk;
        case CommandLineAction::version:
            std::cout << versionLine() << std::endl;
            return exitOk;
        case CommandLineAction::error:
            std::cerr << "Error: " << parsed.error << ".\n" << usageLine() << std::endl;
            return exitInvalidInput;
        case CommandLineAction::run:
            break;
    }
    const BatchOptions& options = parsed.options;
    const std::string problem = outputLocationProblem(options);
    if (!problem.empty()) {
        std::cerr << "Error: " << problem << "." << std::endl;
        return exitInvalidInput;
    }
    RunRequest request;
    request.generatorCount = options.generatorCount;
    request.graphPath = options.graphPath;
    request.boundaryGiven = !options.boundaryPath.empty();
    request.boundaryPath = options.boundaryPath;
    request.outputDirectory = options.outputDirectory;
    request.mapPath = options.mapPath;
    return runStages(request, fastPlacementEngine, std::cout, std::cerr).exitStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc <= 1) return runDialogue();
    return runBatch(std::vector<std::string>(argv + 1, argv + argc));
}
