// Opens a shared library's file for loading only when loading it is safe: a whole ELF object of this machine, in a regular file that no other user can change.
#pragma once

#include <string>

// A library opened for loading: the descriptor to load it through (with
// loadPathOf), or -1 with the reason it may not be loaded, one clause without
// a full stop ("it is not a regular file", ...).
struct TrustedLibraryFile {
    int descriptor = -1;
    std::string problem;
};

// Opens path without blocking (a FIFO or a device in its place must not hang
// the run) and checks the open file itself, so that what was checked is what
// is loaded: a regular file, owned by root or by this process's user,
// writable by no other user (anyone who could write it could run code in
// this process), and an ELF shared object for this machine whose header,
// program headers, loaded segments and section headers all lie inside the
// file (a file cut short would end the process with SIGBUS when mapped).
TrustedLibraryFile openTrustedLibrary(const std::string& path);

// The path to hand the dynamic loader for an open descriptor: it reads the
// very file that was checked, whatever has since been put at its path.
std::string loadPathOf(int descriptor);

// Closes the descriptor of file, when open.
void closeTrustedLibrary(TrustedLibraryFile& file);
