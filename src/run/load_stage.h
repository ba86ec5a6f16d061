// The load stage: a graph file read into an index that any number of placements can share.
#pragma once

#include <string>

#include "prep/adjacency.h"
#include "run/run_context.h"
#include "run/run_types.h"

// Stops the run (exit 2) when the file cannot be opened for reading; what
// names it in the message ("graph file", "boundary file", "keep file").
void requireReadableInput(const std::string& what, const std::string& path);

// Reads the graph file on `threads` threads (0: as many as the machine
// offers), warns about suspect fields, and finishes the graph. Ends with
// RunInterrupted between blocks of rows once the caller's stop flag is set.
LoadedGraph loadGraph(const std::string& path, unsigned threads, RunContext& context);

// Finishes a graph whose rows were appended to builder in row order: groups
// them by source, ranks the source points and sorts every list by qem
// distance. Stops the run when no row was taken; path names the rows' origin
// in that message.
LoadedGraph finishLoadedGraph(AdjacencyBuilder& builder, const std::string& path, unsigned threads,
                              RunContext& context);
