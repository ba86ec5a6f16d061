// trelk-graph: turns a terrain model (any raster GDAL reads) into a graph file
// for trelk: least walking times between points on its cells, straight-line
// distances, the coordinate system beside it, and optionally the points where
// sensors may stand.
#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "driver/failure_text.h"
#include "driver/graph_command_line.h"
#include "driver/signal_handling.h"

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    // A signal removes the temporary files of the outputs before the process ends.
    installSignalHandling();
    try {
        return runGraphCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                               ::isatty(STDERR_FILENO) != 0);
    } catch (const std::exception& error) {
        writeFailure(std::cerr, error.what());
    } catch (...) {
        writeFailure(std::cerr, "an unknown failure ended the run");
    }
    return 1;
}
