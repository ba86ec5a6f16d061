// A run's output files moved into place together, so that a signal leaves either the earlier set or the new one.
#pragma once

#include <string>

// A complete temporary file waiting to replace its target.
struct PendingOutput {
    std::string temporaryPath;
    std::string targetPath;
    std::string shownPath;  // the path as given, for messages
    int slot = -1;          // its registration (io/temporary_files.h)
};

// From now until commitOutputSet or discardOutputSet, output files that are
// finished wait for the commit instead of being moved into place one by one.
void beginOutputSet();

// True while a set is being collected.
bool outputSetActive();

// Adds a finished file to the set.
void addToOutputSet(PendingOutput output);

// Moves one finished file into place, with signals held, and syncs its
// directory. Throws OutputsLost (io/output_file.h) when the move fails (the
// temporary file is then removed).
void moveIntoPlace(const PendingOutput& output);

// Moves every file of the set into place in one step with signals held, then
// syncs their directories, and ends the set. Throws OutputsLost, with each
// file whose move failed, after every other file is in place.
void commitOutputSet();

// Removes the set's temporary files and ends the set.
void discardOutputSet();
