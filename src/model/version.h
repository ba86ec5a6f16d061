// The program's version: the build's project version, given by CMake as TRELK_VERSION.
#pragma once

#ifndef TRELK_VERSION
#error "TRELK_VERSION must be defined by the build (CMakeLists.txt passes the project version)"
#endif

inline constexpr const char* trelkVersion = TRELK_VERSION;
