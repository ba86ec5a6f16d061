#include "optimise/sum_exact.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace {

// The candidates that may join the kept ones below the incumbent, with two
// bitset rows each: joined (count at most the threshold) and free (count 0,
// and joined). Vertex i stands for candidate[i]; keptAdd[i] is its count sum
// with the kept candidates.
struct SumGraph {
    std::uint32_t size = 0;
    std::size_t words = 0;
    std::vector<std::uint32_t> candidate;
    std::vector<std::uint32_t> keptAdd;
    std::vector<std::uint64_t> joined;
    std::vector<std::uint64_t> free;
    std::vector<std::uint64_t> core;  // the vertices left after dropping those of too few neighbours
    const std::uint64_t* joinedRow(std::uint32_t v) const { return &joined[v * words]; }
    const std::uint64_t* freeRow(std::uint32_t v) const { return &free[v * words]; }
};

bool hasBit(const std::uint64_t* bits, std::uint32_t v) { return (bits[v / 64] >> (v % 64) & 1) != 0; }
void setBit(std::uint64_t* bits, std::uint32_t v) { bits[v / 64] |= std::uint64_t{1} << (v % 64); }
void clearBit(std::uint64_t* bits, std::uint32_t v) { bits[v / 64] &= ~(std::uint64_t{1} << (v % 64)); }

std::uint32_t countCommon(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
    std::uint32_t total = 0;
    for (std::size_t w = 0; w < words; ++w) total += static_cast<std::uint32_t>(std::popcount(a[w] & b[w]));
    return total;
}

bool intersects(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) {
        if ((a[w] & b[w]) != 0) return true;
    }
    return false;
}

// Calls visit(v) for every vertex of bits, in increasing order.
template <typename Visit>
void forEachBit(const std::uint64_t* bits, std::size_t words, Visit visit) {
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t word = bits[w];
        while (word != 0) {
            visit(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
            word &= word - 1;
        }
    }
}

// The rows over the non-kept candidates whose counts with the kept ones are
// within the threshold and whose sum with them leaves room below the
// incumbent; then the core: vertices with fewer than needed - 1 neighbours
// among those left are dropped, repeatedly. Gives up (size 0, complete
// false) once the time is up.
SumGraph buildSumGraph(const PlacementProblem& problem, std::uint32_t threshold, std::uint64_t keptSum,
                       std::uint64_t incumbentSum, std::uint32_t needed, WorkLimit& limit, bool& complete) {
    SumGraph graph;
    complete = false;
    for (std::uint32_t v = 0; v < problem.candidateCount; ++v) {
        if (problem.isKept[v]) continue;
        std::uint64_t add = 0;
        bool fits = true;
        for (const std::uint32_t k : problem.kept) {
            const std::uint32_t count = pairCount(problem, v, k);
            fits = fits && count <= threshold;
            add += count;
        }
        if (!fits || keptSum + add >= incumbentSum) continue;
        graph.candidate.push_back(v);
        graph.keptAdd.push_back(static_cast<std::uint32_t>(add));
    }
    graph.size = static_cast<std::uint32_t>(graph.candidate.size());
    graph.words = (graph.size + 63) / 64;
    graph.joined.assign(std::size_t{graph.size} * graph.words, 0);
    graph.free.assign(std::size_t{graph.size} * graph.words, 0);
    for (std::uint32_t a = 0; a < graph.size; ++a) {
        if (timeIsUp(limit)) return SumGraph{};
        withCountRows(*problem.table, [&](auto rowOf) {
            const auto countWith = rowOf(graph.candidate[a]);
            for (std::uint32_t b = a + 1; b < graph.size; ++b) {
                const std::uint32_t count = countWith(graph.candidate[b]);
                if (count > threshold) continue;
                setBit(&graph.joined[a * graph.words], b);
                setBit(&graph.joined[b * graph.words], a);
                if (count == 0) {
                    setBit(&graph.free[a * graph.words], b);
                    setBit(&graph.free[b * graph.words], a);
                }
            }
        });
    }
    graph.core.assign(graph.words, 0);
    for (std::uint32_t v = 0; v < graph.size; ++v) setBit(graph.core.data(), v);
    std::vector<std::uint32_t> degree(graph.size);
    std::vector<std::uint32_t> dropped;
    for (std::uint32_t v = 0; v < graph.size; ++v)
        degree[v] = countCommon(graph.joinedRow(v), graph.core.data(), graph.words);
    for (std::uint32_t v = 0; v < graph.size; ++v) {
        if (degree[v] + 1 < needed) {
            clearBit(graph.core.data(), v);
            dropped.push_back(v);
        }
    }
    while (!dropped.empty()) {
        const std::uint32_t v = dropped.back();
        dropped.pop_back();
        forEachBit(graph.joinedRow(v), graph.words, [&](std::uint32_t u) {
            if (!hasBit(graph.core.data(), u)) return;
            if (--degree[u] + 1 < needed) {
                clearBit(graph.core.data(), u);
                dropped.push_back(u);
            }
        });
    }
    complete = true;
    return graph;
}

struct SumSearch {
    const PlacementProblem* problem = nullptr;
    const SumGraph* graph = nullptr;
    std::uint32_t needed = 0;
    std::uint64_t overclaim = 0;
    std::uint32_t classOverclaim = 0;
    std::uint64_t workBudget = 0;
    WorkLimit* limit = nullptr;
    std::uint64_t best = 0;  // the smallest count sum known: the incumbent's, or that of bestChosen
    // What the root's last bounded node showed: no clique of it (so none the
    // search has not settled yet) sums below this.
    std::uint64_t rootBound = 0;
    bool found = false;
    std::vector<std::uint32_t> chosen;  // per depth: the vertex taken
    std::vector<std::uint32_t> bestChosen;
    std::uint64_t nodes = 0;
    std::uint64_t work = 0;
    bool aborted = false;
    std::size_t words = 0;
    std::vector<std::uint64_t> sets;  // per depth: the vertices joined to every chosen one
    std::vector<std::uint32_t> adds;  // per depth and vertex: its count sum with the chosen and kept ones
    // Scratch of one node, refilled after every child.
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> degree;
    std::vector<std::uint64_t> key;  // twice the add plus the r - 1 least counts into other classes
    std::vector<std::uint32_t> ordered;
    std::vector<std::uint64_t> conflictClasses;  // per conflict class its vertices
    std::vector<std::uint32_t> classOf;
    std::vector<std::uint32_t> conflictSize;
    std::vector<std::uint32_t> leastInClass;  // of one vertex: its least count into each class
    std::vector<std::uint32_t> reachableLeast;
    std::vector<std::uint64_t> classLeast;  // per class: its least figure
    std::vector<std::uint32_t> classOrder;
    std::vector<bool> inSmallest;
    std::vector<std::uint64_t> classes;
    std::vector<std::uint32_t> classSize;
    std::vector<std::uint64_t> marginals;
    // The points bound, when the table holds the coverage sets: per graph
    // vertex its set's row and size, per point how many chosen or kept
    // sensors cover it.
    const std::uint64_t* coverage = nullptr;
    std::size_t pointWords = 0;
    std::vector<std::uint32_t> setSize;
    std::vector<std::uint32_t> multiplicity;
    std::vector<std::uint64_t> reachable;
    std::vector<std::uint64_t> byMultiplicity;
    std::vector<std::uint32_t> sizes;

    void allocate() {
        words = graph->words;
        const std::size_t n = graph->size;
        sets.assign((needed + 1) * words, 0);
        adds.assign((needed + 1) * n, 0);
        chosen.assign(needed, 0);
        degree.assign(n, 0);
        key.assign(n, 0);
        conflictClasses.assign(n * words, 0);
        classOf.assign(n, 0);
        conflictSize.assign(n, 0);
        leastInClass.assign(n, 0);
        classLeast.assign(n, 0);
        inSmallest.assign(n, false);
        classes.assign(n * words, 0);
        classSize.assign(n, 0);
    }

    const std::uint64_t* coverageRow(std::uint32_t v) const {
        return coverage + std::size_t{graph->candidate[v]} * pointWords;
    }

    void cover(std::uint32_t candidate, int change) {
        const std::uint64_t* row = coverage + std::size_t{candidate} * pointWords;
        forEachBit(row, pointWords, [&](std::uint32_t p) { multiplicity[p] += static_cast<std::uint32_t>(change); });
        work += pointWords;
    }

    // The points bound: r sensors of set cover at least the sum M of the r
    // smallest coverage sets among them, point by point; the j-th of them
    // (from 0) to cover point p adds m_p + j to the sum, where m_p sensors
    // chosen or kept cover p, and only points some sensor of set covers can
    // be covered. The M smallest such additions bound what they add.
    std::uint64_t pointsBound(std::uint32_t r) {
        std::fill(reachable.begin(), reachable.end(), 0);
        sizes.clear();
        for (const std::uint32_t v : vertices) {
            const std::uint64_t* row = coverageRow(v);
            for (std::size_t w = 0; w < pointWords; ++w) reachable[w] |= row[w];
            sizes.push_back(setSize[v]);
        }
        work += vertices.size() * pointWords;
        std::nth_element(sizes.begin(), sizes.begin() + (r - 1), sizes.end());
        std::uint64_t units = std::accumulate(sizes.begin(), sizes.begin() + r, std::uint64_t{0});
        // Points by multiplicity, the largest ones together (counting them
        // lower only weakens the bound).
        std::fill(byMultiplicity.begin(), byMultiplicity.end(), 0);
        const std::size_t top = byMultiplicity.size() - 1;
        std::uint64_t points = 0;
        forEachBit(reachable.data(), pointWords, [&](std::uint32_t p) {
            ++byMultiplicity[std::min<std::size_t>(multiplicity[p], top)];
            ++points;
        });
        work += pointWords;
        if (points * r < units) return std::uint64_t{1} << 40;  // they cannot fit at all
        std::uint64_t bound = 0;
        for (std::uint64_t value = 0; units > 0; ++value) {
            // Additions of this value: the j-th cover of a point of multiplicity value - j.
            std::uint64_t available = 0;
            for (std::uint64_t j = 0; j < r && j <= value; ++j) {
                if (value - j <= top) available += byMultiplicity[value - j];
            }
            const std::uint64_t take = std::min(available, units);
            bound += take * value;
            units -= take;
        }
        return bound;
    }

    void record(std::size_t depth, std::uint32_t last, std::uint64_t sum) {
        best = sum;
        found = true;
        bestChosen.assign(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(depth));
        bestChosen.push_back(last);
    }

    // Whether v (in set, r sensors still to place) has the r - 1 neighbours
    // there that a clique of r through it needs; keeps its degree.
    bool enoughNeighbours(const std::uint64_t* set, std::uint32_t v, std::uint32_t r) {
        degree[v] = countCommon(set, graph->joinedRow(v), words);
        work += words;
        return degree[v] + 1 >= r;
    }

    // Colours the vertices greedily into conflict classes, sets of vertices
    // no two of which are joined (most neighbours first, each into the first
    // class it joins no member of): a clique takes at most one vertex per
    // class. Returns the number of classes.
    std::uint32_t conflictColouring() {
        ordered = vertices;
        std::sort(ordered.begin(), ordered.end(), [&](std::uint32_t a, std::uint32_t b) {
            return degree[a] != degree[b] ? degree[a] > degree[b] : a < b;
        });
        std::uint32_t count = 0;
        for (const std::uint32_t v : ordered) {
            const std::uint64_t* joinedV = graph->joinedRow(v);
            std::uint32_t c = 0;
            while (c < count && intersects(&conflictClasses[c * words], joinedV, words)) {
                ++c;
                work += words;
            }
            if (c == count) {
                std::fill_n(&conflictClasses[c * words], words, 0);
                ++count;
            }
            setBit(&conflictClasses[c * words], v);
            classOf[v] = c;
        }
        return count;
    }

    // The twice-scaled figure of v (in set, r sensors still to place, the
    // vertices coloured into classCount conflict classes): twice its add plus,
    // for the r - 1 other sensors, which lie in r - 1 distinct classes other
    // than v's and are joined to v, the r - 1 smallest of v's least counts
    // into those classes; false when fewer than r - 1 classes hold a
    // neighbour of v.
    bool figure(const std::uint64_t* set, const std::uint32_t* add, std::uint32_t v, std::uint32_t r,
                std::uint32_t classCount) {
        constexpr std::uint32_t unreachable = ~std::uint32_t{0};
        std::fill_n(leastInClass.begin(), classCount, unreachable);
        const std::uint64_t* joinedV = graph->joinedRow(v);
        const std::uint64_t* freeV = graph->freeRow(v);
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t word = set[w] & joinedV[w];
            const std::uint64_t freeWord = freeV[w];
            while (word != 0) {
                const auto bit = static_cast<std::size_t>(std::countr_zero(word));
                const auto u = static_cast<std::uint32_t>(w * 64 + bit);
                word &= word - 1;
                std::uint32_t& least = leastInClass[classOf[u]];
                ++work;
                if ((freeWord >> bit & 1) != 0) {
                    least = 0;
                } else if (least != 0) {
                    least = std::min(least, pairCount(*problem, graph->candidate[v], graph->candidate[u]));
                }
            }
        }
        work += words + classCount;
        reachableLeast.clear();
        for (std::uint32_t c = 0; c < classCount; ++c) {
            if (leastInClass[c] != unreachable) reachableLeast.push_back(leastInClass[c]);
        }
        const std::uint32_t others = r - 1;
        if (reachableLeast.size() < others) return false;
        std::nth_element(reachableLeast.begin(), reachableLeast.begin() + (others - 1), reachableLeast.end());
        const std::uint64_t smallest =
            std::accumulate(reachableLeast.begin(), reachableLeast.begin() + others, std::uint64_t{0});
        key[v] = 2 * std::uint64_t{add[v]} + smallest;
        return true;
    }

    // The colouring bound: the least that r sensors of set add beyond sum
    // when each class of the count-0 graph's colouring that gives j of them
    // adds j(j-1)/2 beyond their adds.
    std::uint64_t colouringBound(const std::uint32_t* add, std::uint32_t r) {
        std::sort(vertices.begin(), vertices.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return add[a] != add[b] ? add[a] < add[b] : a < b; });
        std::size_t classCount = 0;
        marginals.clear();
        for (const std::uint32_t v : vertices) {
            const std::uint64_t* freeV = graph->freeRow(v);
            std::size_t c = 0;
            while (c < classCount && intersects(&classes[c * words], freeV, words)) {
                ++c;
                work += words;
            }
            if (c == classCount) {
                std::fill_n(&classes[c * words], words, 0);
                classSize[c] = 0;
                ++classCount;
            }
            setBit(&classes[c * words], v);
            marginals.push_back(std::uint64_t{add[v]} + classSize[c]);
            ++classSize[c];
        }
        std::nth_element(marginals.begin(), marginals.begin() + (r - 1), marginals.end());
        return std::accumulate(marginals.begin(), marginals.begin() + r, std::uint64_t{0});
    }

    bool outOfWork() {
        if (work > workBudget || timeIsUp(*limit)) aborted = true;
        return aborted;
    }

    // Searches the cliques that extend the chosen ones (depth of them, count
    // sum sum with the kept ones) within sets[depth].
    void expand(std::size_t depth, std::uint64_t sum) {
        const std::uint32_t n = graph->size;
        const auto r = static_cast<std::uint32_t>(needed - depth);
        std::uint64_t* set = &sets[depth * words];
        const std::uint32_t* add = &adds[depth * n];
        while (true) {
            ++nodes;
            if (outOfWork()) return;
            if (sum + overclaim >= best) return;
            // Vertices of too few neighbours dropped until none is left to drop.
            bool dropped = true;
            while (dropped) {
                dropped = false;
                vertices.clear();
                forEachBit(set, words, [&](std::uint32_t v) {
                    if (enoughNeighbours(set, v, r)) {
                        vertices.push_back(v);
                    } else {
                        clearBit(set, v);
                        dropped = true;
                    }
                });
            }
            if (vertices.size() < r) return;
            if (r == 1) {
                std::uint32_t pick = vertices.front();
                for (const std::uint32_t v : vertices) {
                    if (add[v] < add[pick]) pick = v;
                }
                if (sum + add[pick] + overclaim < best) record(depth, pick, sum + add[pick]);
                return;
            }
            // The r sensors lie in r distinct conflict classes.
            const std::uint32_t conflictCount = conflictColouring();
            if (conflictCount < r + classOverclaim) return;
            // The figures; a vertex with neighbours in too few classes is
            // in no clique of r, and its dropping may drop more.
            for (const std::uint32_t v : vertices) {
                if (!figure(set, add, v, r, conflictCount)) {
                    clearBit(set, v);
                    dropped = true;
                }
            }
            if (dropped) continue;
            // Per class its least figure: the r sensors, one per class, add
            // at least half the r smallest of those. A vertex whose own
            // figure with the r - 1 smallest of the other classes' reaches
            // the best cannot be in a better clique.
            std::fill_n(classLeast.begin(), conflictCount, ~std::uint64_t{0});
            for (const std::uint32_t v : vertices) classLeast[classOf[v]] = std::min(classLeast[classOf[v]], key[v]);
            classOrder.resize(conflictCount);
            std::iota(classOrder.begin(), classOrder.end(), std::uint32_t{0});
            std::nth_element(classOrder.begin(), classOrder.begin() + (r - 1), classOrder.end(),
                             [&](std::uint32_t a, std::uint32_t b) {
                                 return classLeast[a] != classLeast[b] ? classLeast[a] < classLeast[b] : a < b;
                             });
            std::fill_n(inSmallest.begin(), conflictCount, false);
            std::uint64_t firstKeys = 0;  // the r - 1 smallest
            for (std::uint32_t k = 0; k + 1 < r; ++k) {
                firstKeys += classLeast[classOrder[k]];
                inSmallest[classOrder[k]] = true;
            }
            const std::uint32_t rthClass = classOrder[r - 1];
            const std::uint64_t rthKey = classLeast[rthClass];
            inSmallest[rthClass] = true;
            // A clique below the best has twice its sum at most 2 best - 2.
            const std::uint64_t room = 2 * (best - 1);
            const std::uint64_t claimed = 2 * (sum + overclaim + classOverclaim);
            if (claimed + firstKeys + rthKey > room) return;
            bool filtered = false;
            for (const std::uint32_t v : vertices) {
                const std::uint32_t c = classOf[v];
                const std::uint64_t rest = inSmallest[c] ? firstKeys + rthKey - classLeast[c] : firstKeys;
                if (claimed + rest + key[v] > room) {
                    clearBit(set, v);
                    filtered = true;
                }
            }
            if (filtered) continue;  // new figures over the smaller set
            const std::uint64_t points = coverage != nullptr ? pointsBound(r) : 0;
            if (sum + overclaim + points >= best) return;
            const std::uint64_t colouring = colouringBound(add, r);
            if (sum + overclaim + colouring >= best) return;
            // Every branch of the root is within this node, and the branches
            // left out of it so far are settled: what it shows bounds the
            // cliques still to search.
            if (depth == 0) {
                const std::uint64_t keys = sum + (firstKeys + rthKey + 1) / 2;
                rootBound = overclaim + std::max({keys + classOverclaim, sum + points, sum + colouring});
            }
            // Branch on a vertex of the class of fewest vertices, the one of
            // the smallest figure (the likeliest to lead to a small sum): in,
            // then out. A small class is soon emptied, and a clique of r
            // leaves few classes empty.
            std::fill_n(conflictSize.begin(), conflictCount, 0);
            for (const std::uint32_t v : vertices) ++conflictSize[classOf[v]];
            std::uint32_t pick = vertices.front();
            for (const std::uint32_t v : vertices) {
                const std::uint32_t size = conflictSize[classOf[v]];
                const std::uint32_t pickSize = conflictSize[classOf[pick]];
                if (size < pickSize || (size == pickSize && key[v] < key[pick])) pick = v;
            }
            std::uint64_t* next = &sets[(depth + 1) * words];
            const std::uint64_t* joinedPick = graph->joinedRow(pick);
            for (std::size_t w = 0; w < words; ++w) next[w] = set[w] & joinedPick[w];
            work += words;
            std::uint32_t* nextAdd = &adds[(depth + 1) * n];
            forEachBit(next, words, [&](std::uint32_t u) {
                nextAdd[u] = add[u] + pairCount(*problem, graph->candidate[pick], graph->candidate[u]);
                ++work;
            });
            chosen[depth] = pick;
            if (coverage != nullptr) cover(graph->candidate[pick], 1);
            expand(depth + 1, sum + add[pick]);
            if (coverage != nullptr) cover(graph->candidate[pick], -1);
            if (aborted) return;
            clearBit(set, pick);
        }
    }
};

}  // namespace

SumExactOutcome smallestCountSum(const PlacementProblem& problem, std::uint32_t threshold, std::uint64_t incumbentSum,
                                 std::uint64_t workBudget, WorkLimit& limit, const SumExactOptions& options) {
    SumExactOutcome outcome;
    PlacementScore keptScore = scoreOf(problem, problem.kept);
    if (keptScore.maximum > threshold) {
        outcome.finished = true;  // no placement within the threshold at all
        outcome.lowerBound = incumbentSum;
        return outcome;
    }
    const auto needed = static_cast<std::uint32_t>(problem.sensors - problem.kept.size());
    if (needed == 0) {
        outcome.finished = true;
        outcome.lowerBound = std::min(incumbentSum, keptScore.sum);
        if (keptScore.sum < incumbentSum) {
            outcome.found = true;
            outcome.members = problem.kept;
            outcome.score = keptScore;
        }
        return outcome;
    }
    bool complete = false;
    const SumGraph graph = buildSumGraph(problem, threshold, keptScore.sum, incumbentSum, needed, limit, complete);
    // Every placement holds the kept candidates' pairs.
    outcome.lowerBound = std::min(incumbentSum, keptScore.sum);
    if (!complete) {
        outcome.timedOut = true;
        return outcome;
    }
    if (countCommon(graph.core.data(), graph.core.data(), graph.words) < needed) {
        outcome.finished = true;  // too few candidates fit with the kept ones
        outcome.lowerBound = incumbentSum;
        return outcome;
    }
    SumSearch search;
    search.problem = &problem;
    search.graph = &graph;
    search.needed = needed;
    search.overclaim = options.boundOverclaim;
    search.classOverclaim = options.classOverclaim;
    search.workBudget = workBudget;
    search.limit = &limit;
    // Twice the sums must fit: no count sum comes near 2^62.
    search.best = std::min<std::uint64_t>(incumbentSum, std::uint64_t{1} << 62);
    search.allocate();
    const OverlapTable& table = *problem.table;
    if (!table.coverageBits.empty()) {
        search.coverage = table.coverageBits.data();
        search.pointWords = table.wordsPerSet;
        search.multiplicity.assign(table.wordsPerSet * 64, 0);
        search.reachable.assign(table.wordsPerSet, 0);
        search.byMultiplicity.assign(64, 0);
        for (const std::uint32_t v : graph.candidate) {
            search.setSize.push_back(countCommon(search.coverage + std::size_t{v} * table.wordsPerSet,
                                                 search.coverage + std::size_t{v} * table.wordsPerSet,
                                                 table.wordsPerSet));
        }
        for (const std::uint32_t k : problem.kept) search.cover(k, 1);
    }
    std::copy(graph.core.begin(), graph.core.end(), search.sets.begin());
    std::copy(graph.keptAdd.begin(), graph.keptAdd.end(), search.adds.begin());
    search.work = std::uint64_t{graph.size} * graph.words;
    search.rootBound = keptScore.sum;
    if (search.best > 0) search.expand(0, keptScore.sum);
    outcome.nodes = search.nodes;
    outcome.work = std::min(search.work, workBudget);
    outcome.timedOut = limit.timedOut;
    outcome.finished = !search.aborted;
    // search.best is capped at 2^62; uncapped, nothing was found below incumbentSum.
    const std::uint64_t bestKnown = search.found ? search.best : incumbentSum;
    outcome.lowerBound = outcome.finished ? bestKnown : std::min(bestKnown, search.rootBound);
    if (search.found) {
        outcome.found = true;
        outcome.members = problem.kept;
        for (const std::uint32_t v : search.bestChosen) outcome.members.push_back(graph.candidate[v]);
        outcome.score = scoreOf(problem, outcome.members);
    }
    return outcome;
}
