// Writes a large complete directed graph fast, for soak runs of hundreds of
// millions of rows that tools/make_graph.py would take hours to write.
//
//   make_complete_graph --points P --output FILE
//
// The P points lie on a square-ish grid, 10 m apart. Every ordered pair of
// distinct points gives one row: the linear distance is the straight-line
// distance, the qem distance that distance stretched by a factor between 1
// and 1.9 that depends on the pair and on the direction of travel (uphill in
// y is slower), so a->b and b->a differ. Values are written with 3 decimals.
// The output depends only on P.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

char* writeUnsigned(char* at, std::uint64_t value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *at++ = digits[--count];
    return at;
}

// value >= 0, rounded to 3 decimals.
char* writeMillis(char* at, double value) {
    const auto millis = static_cast<std::uint64_t>(std::llround(value * 1000.0));
    at = writeUnsigned(at, millis / 1000);
    *at++ = '.';
    const std::uint64_t fraction = millis % 1000;
    *at++ = static_cast<char>('0' + fraction / 100);
    *at++ = static_cast<char>('0' + fraction / 10 % 10);
    *at++ = static_cast<char>('0' + fraction % 10);
    return at;
}

int usage() {
    std::fprintf(stderr, "usage: make_complete_graph --points P --output FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long long points = 0;
    std::string output;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--points") == 0) {
            points = std::atoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--output") == 0) {
            output = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || points < 2 || points > 60000 || output.empty()) return usage();
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::perror(output.c_str());
        return 1;
    }
    const auto width = static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(points))));
    std::vector<char> buffer(std::size_t{4} << 20);
    std::size_t used = 0;
    const char header[] = "x1,y1,x2,y2,quasimetric_embedding_distance,linear_distance\n";
    std::memcpy(buffer.data(), header, sizeof header - 1);
    used = sizeof header - 1;
    for (long long a = 0; a < points; ++a) {
        const long long ax = a % width, ay = a / width;
        for (long long b = 0; b < points; ++b) {
            if (a == b) continue;
            if (used + 128 > buffer.size()) {
                if (std::fwrite(buffer.data(), 1, used, file) != used) {
                    std::perror(output.c_str());
                    return 1;
                }
                used = 0;
            }
            const long long bx = b % width, by = b / width;
            const double linear = 10.0 * std::hypot(static_cast<double>(ax - bx), static_cast<double>(ay - by));
            const double stretch =
                1.0 + 0.05 * static_cast<double>((a * 7919 + b * 104729) % 13) + (by > ay ? 0.3 : 0.0);
            char* at = buffer.data() + used;
            at = writeUnsigned(at, static_cast<std::uint64_t>(ax));
            *at++ = ',';
            at = writeUnsigned(at, static_cast<std::uint64_t>(ay));
            *at++ = ',';
            at = writeUnsigned(at, static_cast<std::uint64_t>(bx));
            *at++ = ',';
            at = writeUnsigned(at, static_cast<std::uint64_t>(by));
            *at++ = ',';
            at = writeMillis(at, linear * stretch);
            *at++ = ',';
            at = writeMillis(at, linear);
            *at++ = '\n';
            used = static_cast<std::size_t>(at - buffer.data());
        }
    }
    if (std::fwrite(buffer.data(), 1, used, file) != used || std::fclose(file) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
