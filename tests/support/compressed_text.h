// Text compressed in memory as gzip or zstd data, for tests of compressed input files.
#pragma once

#include <string>

// The text as one gzip member, or as two members (split in the middle) one after the other.
std::string gzipped(const std::string& text, bool twoMembers = false);

// The text as one zstd frame.
std::string zstdCompressed(const std::string& text);
