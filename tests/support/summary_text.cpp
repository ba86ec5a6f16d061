/*
 * Finds a label that ends its line and returns what stands below it; a missing label gives a
 * marker text, not an error, so that a comparison shows it.
 */
#include "support/summary_text.h"

#include <cstdio>

std::string valueAfter(const std::string& text, const std::string& label, std::size_t from) {
    const std::size_t at = text.find(label + "\n", from);
    if (at == std::string::npos) return "<missing " + label + ">";
    const std::size_t start = at + label.size() + 1;
    // Without a closing newline the length is huge and substr stops at the end.
    return text.substr(start, text.find('\n', start) - start);
}

std::string locationsAfter(const std::string& text, std::size_t from) {
    const std::string label = "Recommended sensor locations:\n";
    std::size_t at = text.find(label, from);
    if (at == std::string::npos) return "<missing locations>";
    at += label.size();
    std::string joined;
    // The list ends at the first line that does not open with a parenthesis.
    for (int id = 1; at < text.size() && text[at] == '('; ++id) {
        const std::size_t end = text.find('\n', at);
        char number[16];
        std::snprintf(number, sizeof number, "%03d", id);
        joined += (joined.empty() ? "" : " ") + std::string(number) + ":" + text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return joined;
}
