/*
 * Makes one pass over the lists, marking each target with the last source that named it, so the
 * marks need no clearing between sources. A list that repeats a target adds to the totals, and the
 * first such list is scanned again to count its example pair.
 */
#include "prep/duplicate_targets.h"

#include <limits>
#include <vector>

DuplicateTargets findDuplicateTargets(const AdjacencyMap& adjacency) {
    DuplicateTargets found;
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    // The last source whose list named each target: a target met again
    // within the same list is a repeated row.
    std::vector<std::uint32_t> lastSource(adjacency.targets.size(), none);
    const auto sources = static_cast<std::uint32_t>(sourceCount(adjacency));
    for (std::uint32_t s = 0; s < sources; ++s) {
        std::uint64_t repeated = 0;
        std::uint32_t firstRepeated = none;
        const std::uint64_t end = adjacency.listStart[s + 1];
        for (std::uint64_t k = adjacency.listStart[s]; k < end; ++k) {
            const std::uint32_t target = adjacency.entryTarget[k];
            // The initial mark none cannot match, because s stays below it. Targets A, B, B, A
            // give two repeated rows, with B as the first repeated target.
            if (lastSource[target] == s) {
                if (repeated++ == 0) firstRepeated = target;
            } else {
                lastSource[target] = s;
            }
        }
        if (repeated == 0) continue;
        found.repeatedRows += repeated;
        if (found.sourcesAffected++ > 0) continue;
        found.firstSource = adjacency.sources[s];
        found.firstTarget = adjacency.targets[firstRepeated];
        // This counts every row of the pair, the first included: a target listed three times adds
        // 2 to repeatedRows but gives a firstCount of 3.
        for (std::uint64_t k = adjacency.listStart[s]; k < end; ++k) {
            found.firstCount += adjacency.entryTarget[k] == firstRepeated ? 1 : 0;
        }
    }
    return found;
}
