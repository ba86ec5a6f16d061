/*
 * Reads a coordinate system definition in one pass over its characters, keeping a stack of the
 * elements still open instead of building a tree. Bare characters gather in a token, which an
 * opening bracket turns into a new element's keyword, and a comma, quote or closing bracket offers
 * to the innermost element as its number. Each closing bracket tests the finished element as a
 * length unit, and closing the outermost one returns the label. A quote or element left open gives
 * an empty label.
 */
#include "io/crs_label.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t longestName = 120;      // bytes kept of a name
constexpr std::size_t longestPlainName = 80;  // a definition that is no WKT, taken whole
constexpr std::size_t deepestNesting = 64;    // deeper WKT is not read

std::string upper(std::string text) {
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which it is
    // undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For text of blanks only, first is the end and last the beginning, so the comparison fails
    // and no reversed range is built.
    return first < last ? std::string(first, last) : std::string();
}

bool isProjected(const std::string& keyword) {
    return keyword == "PROJCS" || keyword == "PROJCRS" || keyword == "PROJECTEDCRS";
}

bool isLengthUnit(const std::string& keyword) { return keyword == "UNIT" || keyword == "LENGTHUNIT"; }

bool isMetre(const std::string& name, const std::string& factor) {
    const std::string unit = upper(trimmed(name));
    // A known name settles it whatever the factor; otherwise the whole factor must read as exactly
    // 1, so 0.3048 is refused.
    if (unit == "METRE" || unit == "METER" || unit == "METRES" || unit == "METERS" || unit == "M") return true;
    if (factor.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(factor.c_str(), &end);
    return end != factor.c_str() && *end == '\0' && value == 1.0;
}

// One element being read: its keyword, and the first text and number inside it.
struct Element {
    std::string keyword;
    std::string firstText;
    std::string firstNumber;
    // Set even by an empty quoted text, so that a later text cannot take the place of the first.
    bool hasText = false;
};

}  // namespace

CrsLabel crsLabelOf(const std::string& definition) {
    CrsLabel label;
    const std::string text = trimmed(definition);
    const std::size_t open = text.find_first_of("[(");
    if (open == std::string::npos) {
        if (text.size() <= longestPlainName && text.find_first_of("\r\n{") == std::string::npos) label.name = text;
        return label;
    }

    std::vector<Element> stack;
    bool projected = false;
    bool unitSeen = false;
    std::string token;  // the bare word or number being read
    std::size_t i = 0;
    const auto endToken = [&] {
        if (!token.empty() && !stack.empty()) {
            Element& top = stack.back();
            const char c = token.front();
            // Bare words such as an axis direction fail the first-character test and are dropped.
            if (top.firstNumber.empty() &&
                (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) {
                top.firstNumber = token;
            }
        }
        token.clear();
    };
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            endToken();
            std::string quoted;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    // A doubled quote stands for one quote inside the text: "a""b" gives a"b.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        quoted += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                quoted += text[i];
            }
            if (i >= text.size()) return CrsLabel{};  // an unclosed text
            if (!stack.empty() && !stack.back().hasText) {
                stack.back().firstText = quoted;
                stack.back().hasText = true;
            }
        } else if (c == '[' || c == '(') {
            if (stack.size() >= deepestNesting) return CrsLabel{};
            stack.push_back(Element{upper(trimmed(token)), "", "", false});
            token.clear();
            if (stack.size() == 1) projected = isProjected(stack.front().keyword);
        } else if (c == ']' || c == ')') {
            endToken();
            if (stack.empty()) return CrsLabel{};
            // Copied before the pop, which destroys the element on the stack.
            const Element done = stack.back();
            stack.pop_back();
            // A length unit of the projected system itself: directly inside it,
            // or inside one of its axes (WKT 2).
            const bool ofTheSystem = stack.size() == 1 || (stack.size() == 2 && stack.back().keyword == "AXIS");
            // In PROJCS[..., GEOGCS[..., UNIT["degree",0.0174]], UNIT["metre",1]] the degree unit
            // closes with GEOGCS on top and is skipped; the metre closes with only PROJCS open and
            // decides.
            if (projected && !unitSeen && ofTheSystem && isLengthUnit(done.keyword)) {
                unitSeen = true;
                label.metres = isMetre(done.firstText, done.firstNumber);
            }
            if (stack.empty()) {
                label.name = done.firstText.substr(0, longestName);
                return label;
            }
        } else if (c == ',') {
            // Leading blanks are dropped but later ones kept, so "PROJCS [" still yields its
            // keyword once trimmed.
            endToken();
        } else if (std::isspace(static_cast<unsigned char>(c)) == 0 || !token.empty()) {
            token += c;
            // Outside all elements only a keyword can stand, so a longer run of bare text is given
            // up as no WKT.
            if (stack.empty() && token.size() > 32) return CrsLabel{};
        }
    }
    return CrsLabel{};  // the top element is never closed
}
