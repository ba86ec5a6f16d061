// Small PNG images written with zlib, and the data URIs that embed them in SVG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit grey and alpha PNG of width x height pixels, row by row from the
// top; grey and alpha hold one value per pixel. Throws std::invalid_argument
// when the sizes do not match.
std::string greyAlphaPng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey,
                         const std::vector<std::uint8_t>& alpha);

// The bytes in base64 (RFC 4648, with padding).
std::string base64(const std::string& bytes);
