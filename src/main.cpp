// trelk: recommends where to place N sensors on a grid so that their coverage
// neighbourhoods overlap as little as possible. Without arguments it asks its
// questions on the console, runs the computation and waits for Enter before it
// exits; with arguments it takes the same values from the command line and
// runs without prompts (batch mode).
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/command_line.h"
#include "driver/dialogue.h"
#include "driver/run_stages.h"

namespace {

int runDialogue() {
    writeBanner(std::cout);
    RunRequest request;
    if (!askRunRequest(std::cin, std::cout, std::cerr, request)) return exitInvalidInput;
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
    request.threads = options.threads;
    return runStages(request, fastPlacementEngine, std::cout, std::cerr).exitStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc <= 1) return runDialogue();
    return runBatch(std::vector<std::string>(argv + 1, argv + argc));
}
