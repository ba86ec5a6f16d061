#include "optimise/clique_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

#include "model/parallel.h"
#include "optimise/cover_bound.h"

namespace {

// The most bitset words the short search before the cover bound may use.
constexpr std::uint64_t shortSearchWork = std::uint64_t{1} << 28;

bool keptPairsWithin(const PlacementProblem& problem, std::uint32_t threshold) {
    for (std::size_t i = 0; i < problem.kept.size(); ++i) {
        for (std::size_t j = i + 1; j < problem.kept.size(); ++j) {
            if (pairCount(problem, problem.kept[i], problem.kept[j]) > threshold) return false;
        }
    }
    return true;
}

// The non-kept candidates whose count with every kept one is at most threshold.
std::vector<std::uint32_t> compatibleCandidates(const PlacementProblem& problem, std::uint32_t threshold) {
    std::vector<std::uint32_t> compatible;
    for (std::uint32_t v = 0; v < problem.candidateCount; ++v) {
        if (problem.isKept[v]) continue;
        const bool fits = std::all_of(problem.kept.begin(), problem.kept.end(),
                                      [&](std::uint32_t k) { return pairCount(problem, v, k) <= threshold; });
        if (fits) compatible.push_back(v);
    }
    return compatible;
}

// Vertices with adjacency rows as bitsets; vertex i stands for candidate[i].
struct ThresholdGraph {
    bool complete = true;  // false: the time cap stopped the build, and the graph is empty
    std::uint32_t size = 0;
    std::size_t words = 0;
    std::vector<std::uint32_t> candidate;
    std::vector<std::uint64_t> adjacency;
    const std::uint64_t* row(std::uint32_t v) const { return &adjacency[v * words]; }
};

// Drops the vertices that cannot be in a clique of `needed` vertices (fewer
// than needed - 1 neighbours among the rest, repeatedly), then numbers the
// others in smallest-last order: vertex 0 is the last one left when vertices
// of smallest degree are removed one by one. Ties go to the lower candidate.
ThresholdGraph buildThresholdGraph(const PlacementProblem& problem, std::uint32_t threshold,
                                   const std::vector<std::uint32_t>& vertices, std::uint32_t needed, WorkLimit& limit) {
    const std::size_t n = vertices.size();
    // Calls each(b, joined) for every b in [from, n), along a's row of counts.
    auto forRow = [&](std::size_t a, std::size_t from, auto each) {
        withCountRows(*problem.table, [&](auto rowOf) {
            const auto countWith = rowOf(vertices[a]);
            for (std::size_t b = from; b < n; ++b) each(b, countWith(vertices[b]) <= threshold);
        });
    };
    // The three quadratic passes below ask the clock once per row: with many
    // candidates they take seconds of their own.
    ThresholdGraph stopped;
    stopped.complete = false;
    std::vector<std::uint32_t> degree(n, 0);
    for (std::size_t a = 0; a < n; ++a) {
        if (timeIsUp(limit)) return stopped;
        forRow(a, a + 1, [&](std::size_t b, bool joined) {
            if (joined) {
                ++degree[a];
                ++degree[b];
            }
        });
    }
    std::vector<bool> alive(n, true);
    std::vector<std::size_t> removal;  // the core's vertices in order of removal
    removal.reserve(n);
    bool inCore = false;
    for (std::size_t step = 0; step < n; ++step) {
        if (timeIsUp(limit)) return stopped;
        std::size_t pick = n;
        for (std::size_t v = 0; v < n; ++v) {
            if (alive[v] && (pick == n || degree[v] < degree[pick])) pick = v;
        }
        alive[pick] = false;
        // Until the smallest degree reaches needed - 1, the vertex removed is in
        // no clique of that size; from then on every vertex left is kept.
        inCore = inCore || degree[pick] + 1 >= needed;
        if (inCore) removal.push_back(pick);
        forRow(pick, 0, [&](std::size_t w, bool joined) {
            if (alive[w] && joined) --degree[w];
        });
    }
    ThresholdGraph graph;
    graph.size = static_cast<std::uint32_t>(removal.size());
    graph.words = (removal.size() + 63) / 64;
    graph.candidate.reserve(removal.size());
    for (auto it = removal.rbegin(); it != removal.rend(); ++it)
        graph.candidate.push_back(static_cast<std::uint32_t>(*it));
    graph.adjacency.assign(graph.size * graph.words, 0);
    for (std::uint32_t a = 0; a < graph.size; ++a) {
        if (timeIsUp(limit)) return stopped;
        withCountRows(*problem.table, [&](auto rowOf) {
            const auto countWith = rowOf(vertices[graph.candidate[a]]);
            for (std::uint32_t b = a + 1; b < graph.size; ++b) {
                if (countWith(vertices[graph.candidate[b]]) > threshold) continue;
                graph.adjacency[a * graph.words + b / 64] |= std::uint64_t{1} << (b % 64);
                graph.adjacency[b * graph.words + a / 64] |= std::uint64_t{1} << (a % 64);
            }
        });
    }
    for (std::uint32_t& v : graph.candidate) v = vertices[v];
    return graph;
}

std::uint32_t countBits(const std::uint64_t* bits, std::size_t words) {
    std::uint32_t total = 0;
    for (std::size_t w = 0; w < words; ++w) total += static_cast<std::uint32_t>(std::popcount(bits[w]));
    return total;
}

bool intersects(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) {
        if ((a[w] & b[w]) != 0) return true;
    }
    return false;
}

// The single common vertex of a and b, or -1 when they share none or several.
std::int64_t onlyCommonVertex(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
    std::int64_t found = -1;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t common = a[w] & b[w];
        if (common == 0) continue;
        if (found >= 0 || (common & (common - 1)) != 0) return -1;
        found = static_cast<std::int64_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(common)));
    }
    return found;
}

// room &= ~adjacent over words [from, to). The pointers never alias, and the
// bounds are values: the loop then compiles to wide operations instead of
// reloading the bound after every store.
void removeNeighbours(std::uint64_t* __restrict room, const std::uint64_t* __restrict adjacent, std::size_t from,
                      std::size_t to) {
    for (std::size_t x = from; x < to; ++x) room[x] &= ~adjacent[x];
}

void clearBit(std::uint64_t* bits, std::uint32_t v) { bits[v / 64] &= ~(std::uint64_t{1} << (v % 64)); }
void setBit(std::uint64_t* bits, std::uint32_t v) { bits[v / 64] |= std::uint64_t{1} << (v % 64); }

// Per vertex of a threshold graph: the vertices it conflicts with (not
// joined to it), largest count first, then in increasing order; the order in
// which buildConflictCover grows a clique from it.
struct ConflictLists {
    std::vector<std::uint32_t> start;  // vertex v's list is vertex[start[v] .. start[v + 1])
    std::vector<std::uint32_t> vertex;
};

ConflictLists conflictListsOf(const PlacementProblem& problem, const ThresholdGraph& graph) {
    ConflictLists lists;
    lists.start.push_back(0);
    std::vector<std::uint64_t> keys;
    for (std::uint32_t v = 0; v < graph.size; ++v) {
        keys.clear();
        const std::uint64_t* row = graph.row(v);
        for (std::uint32_t u = 0; u < graph.size; ++u) {
            if (u == v || (row[u / 64] >> (u % 64) & 1) != 0) continue;
            const std::uint32_t count = pairCount(problem, graph.candidate[v], graph.candidate[u]);
            keys.push_back(std::uint64_t{~count} << 32 | u);
        }
        std::sort(keys.begin(), keys.end());
        for (const std::uint64_t key : keys) lists.vertex.push_back(static_cast<std::uint32_t>(key));
        lists.start.push_back(static_cast<std::uint32_t>(lists.vertex.size()));
    }
    return lists;
}

// The conflict cover's bound at a node (see cover_bound.h): each conflict
// clique holds at most one member of a placement, so the weights of the
// clique so far plus the smallest weights of as many candidates as are still
// needed cannot exceed the weights' total.
struct WeightBound {
    ConflictCover cover;                  // over `vertices`
    std::vector<std::uint32_t> vertices;  // the graph's vertices the cover is over, in increasing order
    std::vector<double> weight;           // per vertex of the graph
    std::vector<double> seedWeight;  // per vertex of the graph: its share of the weight of the clique grown from it
    std::vector<std::uint32_t> byWeight;  // the graph's vertices, lightest first
    double limit = 0.0;                   // the total, with the margin for rounding
    std::uint32_t overclaim = 0;          // tests only: claims this many vertices more are needed
};

// Decides whether the graph has a clique of `needed` vertices. Each node
// colours its candidate set greedily, one colour class after another; a
// clique takes at most one vertex per class, so only vertices coloured at
// least `needed - depth` can start a branch that reaches the size. Such a
// vertex is first offered to a lower class it can move into by displacing its
// single neighbour there into another low class (recolouring), which removes
// it from the branching. Nodes high in the tree may first get a conflict
// cover of their own (coverNode), whose weights also bound their descendants.
struct CliqueSearch {
    const ThresholdGraph* graph = nullptr;
    std::uint32_t needed = 0;
    std::uint32_t colouringOverclaim = 0;
    std::uint64_t workBudget = 0;
    WorkLimit* limit = nullptr;
    const std::function<void(double)>* progress = nullptr;
    double progressBase = 0.0;  // work already counted before this search's, for progress
    double progressScale = 0.0;
    // Another thread's decision makes this branch's result unneeded once the
    // index there falls below branchIndex.
    const std::atomic<std::size_t>* stopIndex = nullptr;
    std::size_t branchIndex = 0;
    std::uint64_t nodes = 0;
    std::uint64_t branchingNodes = 0;
    std::uint64_t work = 0;  // bitset words processed, which tracks the time spent closely
    bool aborted = false;
    std::size_t words = 0;
    std::vector<std::uint64_t> candidates;    // per depth: the vertices joined to the whole clique so far
    std::vector<std::uint32_t> branchVertex;  // per depth: n slots
    std::vector<std::uint32_t> branchColour;
    std::vector<std::uint64_t> uncoloured;
    std::vector<std::uint64_t> classRoom;
    std::vector<std::uint64_t> classes;  // the classes below the branching colour
    std::vector<std::uint32_t> clique;
    // The conflict cover at the nodes of depth at most coverDepth that still
    // need coverMinimum vertices or more (when problem is set): it may end
    // the node at once, and otherwise its weights prune the node's
    // descendants.
    const PlacementProblem* problem = nullptr;
    std::size_t coverDepth = 0;
    std::uint32_t coverMinimum = 3;  // at least 3: fewer are settled faster by the colouring
    std::size_t coverBranches = 1;   // the vertices to branch on after colouring a node must be this many
    std::uint32_t coverIterations = 0;
    std::uint32_t coverOverclaim = 0;
    std::vector<WeightBound> nodeWeights;           // per depth: the cover computed there
    std::vector<const WeightBound*> activeWeights;  // per depth: the weights that bound its candidates
    const ConflictLists* conflicts = nullptr;
    std::vector<std::uint32_t> coverPosition;  // per vertex of the graph: its number in the cover being grown
    std::vector<std::uint64_t> coverRoom;
    std::vector<std::uint64_t> coverClique;  // all zero between uses
    std::vector<std::uint32_t> coverTable;
    std::vector<std::uint64_t> coverHashes;
    std::vector<double> pathWeight;  // per depth: the active weights of the clique's vertices below their cover

    void allocate(const ThresholdGraph& g, std::uint32_t need) {
        graph = &g;
        needed = need;
        words = g.words;
        candidates.assign((need + 1) * g.words, 0);
        branchVertex.assign(need * g.size, 0);
        branchColour.assign(need * g.size, 0);
        uncoloured.assign(g.words, 0);
        classRoom.assign(g.words, 0);
        classes.assign(need * g.words, 0);
        clique.assign(need, 0);
        pathWeight.assign(need + 1, 0.0);
        nodeWeights.assign(need + 1, WeightBound{});
        activeWeights.assign(need + 1, nullptr);
        coverPosition.assign(g.size, 0);
        coverRoom.assign(g.words, 0);
        coverClique.assign(g.words, 0);
    }

    // The conflict cliques of the cover of `vertices` (the candidates of a
    // node, in increasing order), one grown from each vertex in turn through
    // its conflicting vertices, largest count first, with the first weights;
    // as buildConflictCover grows them, from the graph's conflict lists.
    // Empty when the budget or the clock stopped it.
    ConflictCover growCover(const std::vector<std::uint32_t>& vertices, const std::uint64_t* members,
                            const WeightBound* warm, std::vector<std::uint32_t>& distinctOf) {
        ConflictCover grownCliques;
        if (vertices.empty()) return grownCliques;
        grownCliques.start.push_back(0);
        std::vector<std::uint32_t>& position = coverPosition;
        for (std::size_t a = 0; a < vertices.size(); ++a) position[vertices[a]] = static_cast<std::uint32_t>(a);
        std::uint64_t* room = coverRoom.data();
        // The clique being grown, as a bitset over the graph's vertices: read
        // back word by word it gives its members' positions in increasing
        // order (vertices is increasing), with no sort.
        std::uint64_t* grown = coverClique.data();
        for (std::size_t a = 0; a < vertices.size(); ++a) {
            const std::uint32_t seed = vertices[a];
            const std::uint64_t* seedRow = graph->row(seed);
            for (std::size_t w = 0; w < words; ++w) room[w] = members[w] & ~seedRow[w];
            clearBit(room, seed);
            setBit(grown, seed);
            std::size_t low = seed / 64;
            std::size_t high = low;
            const std::uint32_t* first = conflicts->vertex.data() + conflicts->start[seed];
            const std::uint32_t* last = conflicts->vertex.data() + conflicts->start[seed + 1];
            work += words + static_cast<std::uint64_t>(last - first) / 8;
            for (const std::uint32_t* it = first; it != last; ++it) {
                const std::uint32_t u = *it;
                if ((room[u / 64] >> (u % 64) & 1) == 0) continue;
                setBit(grown, u);
                low = std::min<std::size_t>(low, u / 64);
                high = std::max<std::size_t>(high, u / 64);
                removeNeighbours(room, graph->row(u), 0, words);
                clearBit(room, u);
                work += words;
            }
            for (std::size_t w = low; w <= high; ++w) {
                for (std::uint64_t bits = grown[w]; bits != 0; bits &= bits - 1) {
                    const auto v =
                        static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                    grownCliques.members.push_back(position[v]);
                }
                grown[w] = 0;
            }
            if (work > workBudget || timeIsUp(*limit)) return ConflictCover{};
            grownCliques.start.push_back(static_cast<std::uint32_t>(grownCliques.members.size()));
        }
        return distinctCliques(grownCliques, vertices, warm, distinctOf);
    }

    // Seeds in one cluster often grow the same clique: each distinct one of
    // the cliques grown (one per seed, in the order of the vertices) is kept
    // once, in the order of its first seed, standing for its copies, with the
    // first weights of its copies summed (the warm ones when warm is set).
    // distinctOf gets, per seed, the distinct clique it grew.
    ConflictCover distinctCliques(const ConflictCover& grownCliques, const std::vector<std::uint32_t>& vertices,
                                  const WeightBound* warm, std::vector<std::uint32_t>& distinctOf) {
        const std::size_t grownCount = grownCliques.start.size() - 1;
        const double meanSize = static_cast<double>(grownCliques.members.size()) / static_cast<double>(grownCount);
        // Open addressing on a hash of the members; equal hashes are then
        // compared member by member, so a collision costs a comparison only.
        std::size_t slots = 16;
        while (slots < 2 * grownCount) slots *= 2;
        std::vector<std::uint32_t>& table = coverTable;
        table.assign(slots, 0);  // a distinct clique's number + 1; 0: free
        std::vector<std::uint64_t>& hashOf = coverHashes;
        hashOf.clear();
        distinctOf.assign(grownCount, 0);
        work += grownCliques.members.size() / 8;
        ConflictCover distinct;
        distinct.start.push_back(0);
        for (std::uint32_t c = 0; c < grownCount; ++c) {
            const auto from = grownCliques.members.begin() + grownCliques.start[c];
            const auto to = grownCliques.members.begin() + grownCliques.start[c + 1];
            std::uint64_t hash = 0x9E3779B97F4A7C15ull;
            for (auto it = from; it != to; ++it) {
                hash ^= *it + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
                hash *= 0xBF58476D1CE4E5B9ull;
            }
            const double start = warm != nullptr ? warm->seedWeight[vertices[c]] : 1.0 / meanSize;
            for (std::size_t slot = static_cast<std::size_t>(hash >> 7) & (slots - 1);;
                 slot = (slot + 1) & (slots - 1)) {
                const std::uint32_t entry = table[slot];
                if (entry == 0) {
                    const auto id = static_cast<std::uint32_t>(distinct.weight.size());
                    table[slot] = id + 1;
                    hashOf.push_back(hash);
                    distinctOf[c] = id;
                    distinct.members.insert(distinct.members.end(), from, to);
                    distinct.start.push_back(static_cast<std::uint32_t>(distinct.members.size()));
                    distinct.copies.push_back(1.0);
                    distinct.weight.push_back(start);
                    break;
                }
                const std::uint32_t id = entry - 1;
                if (hashOf[id] == hash && std::equal(from, to, distinct.members.begin() + distinct.start[id],
                                                     distinct.members.begin() + distinct.start[id + 1])) {
                    distinctOf[c] = id;
                    distinct.copies[id] += 1.0;
                    distinct.weight[id] += start;
                    break;
                }
            }
        }
        return distinct;
    }

    // The conflict cover of the candidates of depth, of which `remaining` are
    // needed; false when it shows that they cannot hold that many. Otherwise
    // its weights bound the node's descendants.
    bool coverNode(std::size_t depth, std::uint32_t remaining) {
        WeightBound& bound = nodeWeights[depth];
        std::vector<std::uint32_t>& vertices = bound.vertices;
        vertices.clear();
        const std::uint64_t* members = at(candidates, depth);
        for (std::size_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = members[w]; bits != 0; bits &= bits - 1)
                vertices.push_back(
                    static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
        }
        work += words + vertices.size() / 8;
        ConflictCover& cover = bound.cover;
        std::vector<std::uint32_t> distinctOf;
        cover = growCover(vertices, members, activeWeights[depth], distinctOf);
        if (!cover.start.empty())
            tuneConflictCover(cover, vertices.size(), remaining + coverOverclaim, coverIterations, workBudget, work,
                              *limit);
        if (cover.proven) return false;
        if (cover.weight.empty()) return true;
        bound.weight.assign(graph->size, 0.0);
        bound.seedWeight.assign(graph->size, 0.0);
        for (std::size_t a = 0; a < vertices.size(); ++a) {
            const std::uint32_t c = distinctOf[a];
            bound.seedWeight[vertices[a]] = cover.weight[c] / cover.copies[c];
        }
        for (std::size_t a = 0; a < vertices.size(); ++a) bound.weight[vertices[a]] = cover.vertexWeight[a];
        bound.byWeight = vertices;
        std::stable_sort(bound.byWeight.begin(), bound.byWeight.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return bound.weight[a] < bound.weight[b]; });
        bound.limit = cover.total + coverBoundMargin * (1.0 + cover.total);
        bound.overclaim = coverOverclaim;
        activeWeights[depth] = &bound;
        pathWeight[depth] = 0.0;
        return true;
    }

    // Whether the candidates of depth may still complete the clique by the
    // weight bound: the clique so far is clique[0 .. depth), `remaining`
    // vertices are still needed.
    bool weightsFit(std::size_t depth, std::uint32_t remaining) {
        const WeightBound* weights = activeWeights[depth];
        if (weights == nullptr) return true;
        const std::uint64_t* members = at(candidates, depth);
        double sum = pathWeight[depth];
        std::uint32_t taken = 0;
        const std::uint32_t wanted = remaining + weights->overclaim;
        std::size_t tested = 0;
        for (const std::uint32_t u : weights->byWeight) {
            if (taken == wanted) break;
            ++tested;
            if ((members[u / 64] >> (u % 64) & 1) == 0) continue;
            sum += weights->weight[u];
            ++taken;
        }
        work += 1 + tested / 64;
        return sum <= weights->limit;
    }

    std::uint64_t* at(std::vector<std::uint64_t>& pool, std::size_t index) { return &pool[index * words]; }

    // Fills the branch lists of this depth; returns how many vertices need branching.
    std::size_t colour(std::size_t depth, std::uint32_t lowestBranchColour) {
        const std::size_t n = graph->size;
        std::uint64_t* unc = uncoloured.data();
        std::uint64_t* room = classRoom.data();
        std::copy_n(at(candidates, depth), words, unc);
        std::uint32_t* vertexOut = &branchVertex[depth * n];
        std::uint32_t* colourOut = &branchColour[depth * n];
        std::size_t count = 0;
        std::uint32_t colourNumber = 0;
        const std::uint32_t storedClasses = lowestBranchColour - 1;
        std::fill_n(classes.data(), static_cast<std::size_t>(storedClasses) * words, 0);
        const std::size_t size = words;
        std::size_t firstWord = 0;
        while (true) {
            while (firstWord < size && unc[firstWord] == 0) ++firstWord;
            if (firstWord == size) break;
            ++colourNumber;
            std::copy(unc + firstWord, unc + size, room + firstWord);
            // The room empties fast in dense graphs: only the words up to its
            // last non-empty one are worth clearing (the work counted is the
            // same either way, so budgets and answers do not change).
            std::size_t end = size;
            while (end > firstWord && room[end - 1] == 0) --end;
            std::uint64_t* own = colourNumber <= storedClasses ? at(classes, colourNumber - 1) : nullptr;
            for (std::size_t w = firstWord; w < end; ++w) {
                while (room[w] != 0) {
                    const auto v =
                        static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(room[w])));
                    room[w] &= room[w] - 1;
                    clearBit(unc, v);
                    work += size - w;
                    const std::uint64_t* adjacent = graph->row(v);
                    if (own != nullptr) {
                        setBit(own, v);
                    } else if (recolour(v, storedClasses)) {
                        continue;  // moved into a lower class; the room stays as it was
                    } else {
                        vertexOut[count] = v;
                        colourOut[count] = colourNumber;
                        ++count;
                    }
                    removeNeighbours(room, adjacent, w, end);
                    while (end > w + 1 && room[end - 1] == 0) --end;
                }
            }
        }
        return count;
    }

    // Moves v into a class below the branching colour when v has exactly one
    // neighbour u there and u has none in some other such class.
    bool recolour(std::uint32_t v, std::uint32_t storedClasses) {
        const std::uint64_t* adjacentV = graph->row(v);
        for (std::uint32_t k1 = 0; k1 < storedClasses; ++k1) {
            work += 2 * words;
            std::uint64_t* class1 = at(classes, k1);
            const std::int64_t single = onlyCommonVertex(adjacentV, class1, words);
            if (single < 0) {
                if (!intersects(adjacentV, class1, words)) {
                    setBit(class1, v);
                    return true;
                }
                continue;
            }
            const auto u = static_cast<std::uint32_t>(single);
            const std::uint64_t* adjacentU = graph->row(u);
            for (std::uint32_t k2 = k1 + 1; k2 < storedClasses; ++k2) {
                work += words;
                std::uint64_t* class2 = at(classes, k2);
                if (intersects(adjacentU, class2, words)) continue;
                clearBit(class1, u);
                setBit(class2, u);
                setBit(class1, v);
                return true;
            }
        }
        return false;
    }

    // Counts the node; false (and aborted) once the budget, the clock or
    // another thread's decision ends the search.
    bool enterNode() {
        ++nodes;
        work += 2 * words;
        if (work > workBudget || timeIsUp(*limit) ||
            (stopIndex != nullptr && stopIndex->load(std::memory_order_relaxed) < branchIndex)) {
            aborted = true;
            return false;
        }
        if (nodes % 65536 == 0 && progress != nullptr && *progress) {
            (*progress)(progressBase + progressScale * static_cast<double>(work));
        }
        return true;
    }

    // The vertex v joins the path at depth: the candidates of depth + 1.
    void descend(std::size_t depth, std::uint32_t v) {
        clique[depth] = v;
        activeWeights[depth + 1] = activeWeights[depth];
        if (activeWeights[depth] != nullptr)
            pathWeight[depth + 1] = pathWeight[depth] + activeWeights[depth]->weight[v];
        std::uint64_t* next = at(candidates, depth + 1);
        const std::uint64_t* current = at(candidates, depth);
        const std::uint64_t* adjacent = graph->row(v);
        const std::size_t size = words;
        for (std::size_t w = 0; w < size; ++w) next[w] = current[w] & adjacent[w];
    }

    bool expand(std::size_t depth) {
        if (!enterNode()) return false;
        const auto remaining = static_cast<std::uint32_t>(needed - depth);
        // The colouring comes first: a node with few vertices to branch on
        // has a small subtree, which the colouring settles faster than a
        // cover would.
        const std::size_t count = colour(depth, remaining);
        if (problem != nullptr && depth <= coverDepth && remaining >= coverMinimum && count >= coverBranches &&
            !coverNode(depth, remaining))
            return false;
        if (count > 0) ++branchingNodes;
        std::uint64_t* current = at(candidates, depth);
        const std::size_t n = graph->size;
        for (std::size_t i = count; i-- > 0;) {
            if (branchColour[depth * n + i] < remaining + colouringOverclaim) return false;
            const std::uint32_t v = branchVertex[depth * n + i];
            clique[depth] = v;
            if (remaining == 1) return true;
            descend(depth, v);
            if (countBits(at(candidates, depth + 1), words) + 1 >= remaining && weightsFit(depth + 1, remaining - 1)) {
                if (expand(depth + 1)) return true;
                if (aborted) return false;
            }
            clearBit(current, v);
        }
        return false;
    }
};

// Lets the search put conflict covers at its nodes high in the tree, with
// the conflict lists of its graph.
void useNodeCovers(CliqueSearch& search, const PlacementProblem& problem, const CliqueSearchOptions& options,
                   const ConflictLists& conflicts) {
    search.problem = &problem;
    search.coverIterations = options.coverIterations;
    search.coverOverclaim = options.nodeCoverOverclaim;
    search.coverDepth = options.nodeCoverDepth;
    search.coverMinimum = std::max(3u, options.nodeCoverMinimum);
    search.coverBranches = std::max<std::size_t>(1, options.nodeCoverBranches);
    search.conflicts = &conflicts;
}

// Searches below root branch k, from the root's candidates without the
// branches before it, within cap words. search holds the graph, the limit
// and, for local threads, the index that ends branches no longer needed.
RootBranchResult searchRootBranch(CliqueSearch& search, const std::uint64_t* rootCandidates,
                                  const std::vector<std::uint32_t>& branches, std::size_t k, std::uint64_t cap) {
    const ThresholdGraph& graph = *search.graph;
    std::uint64_t* base = search.at(search.candidates, 0);
    std::copy_n(rootCandidates, graph.words, base);
    for (std::size_t j = 0; j < k; ++j) clearBit(base, branches[j]);
    search.branchIndex = k;
    search.workBudget = cap;
    search.work = 0;
    search.nodes = 0;
    search.branchingNodes = 0;
    search.aborted = false;
    search.activeWeights[0] = nullptr;
    search.descend(0, branches[k]);
    RootBranchResult result;
    result.found = countBits(search.at(search.candidates, 1), graph.words) + 1 >= search.needed && search.expand(1);
    result.aborted = search.aborted;
    result.timedOut = search.aborted && search.limit->timedOut;
    result.work = search.work;
    result.nodes = search.nodes;
    result.branchingNodes = search.branchingNodes;
    if (result.found) {
        for (const std::uint32_t v : search.clique) result.members.push_back(graph.candidate[v]);
    }
    return result;
}

// The root's branches searched on the local threads, each capped by the
// budget the branches before it leave; done[k] tells whether branch k ran.
void searchBranchesHere(const PlacementProblem& problem, const ThresholdGraph& graph, std::uint32_t needed,
                        const std::uint64_t* rootCandidates, const std::vector<std::uint32_t>& branches,
                        std::size_t firstBranch, std::uint64_t workBudget, std::uint64_t rootWork, WorkLimit& limit,
                        const std::function<void(double)>& progress, const CliqueSearchOptions& options,
                        const ConflictLists* conflicts, std::vector<RootBranchResult>& results,
                        std::vector<bool>& done) {
    const double scale = workBudget == 0 ? 0.0 : 1.0 / static_cast<double>(workBudget);
    std::mutex lock;
    std::size_t nextBranch = firstBranch;
    std::uint64_t completedWork = 0;  // of the branches done so far, all before any branch not yet started
    std::atomic<std::size_t> stopIndex{branches.size()};
    auto worker = [&](WorkLimit& ownLimit, bool reports) {
        CliqueSearch search;
        search.allocate(graph, needed);
        search.colouringOverclaim = options.colouringOverclaim;
        search.limit = &ownLimit;
        search.stopIndex = &stopIndex;
        if (conflicts != nullptr) useNodeCovers(search, problem, options, *conflicts);
        if (reports && progress) {
            search.progress = &progress;
            search.progressScale = scale;
        }
        while (true) {
            std::size_t k = 0;
            std::uint64_t cap = 0;
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (nextBranch >= branches.size() || nextBranch > stopIndex.load()) return;
                k = nextBranch++;
                // Every branch before k that is still running only lowers
                // what is truly left, so a branch that passes this cap passes
                // the true one too; one that stays within it is exact.
                const std::uint64_t used = rootWork + completedWork;
                cap = used >= workBudget ? 0 : workBudget - used;
                search.progressBase = scale * static_cast<double>(used);
            }
            RootBranchResult result = searchRootBranch(search, rootCandidates, branches, k, cap);
            const std::lock_guard<std::mutex> guard(lock);
            completedWork += result.work;
            if (result.found || result.aborted) {
                std::size_t current = stopIndex.load();
                while (k < current && !stopIndex.compare_exchange_weak(current, k)) {
                }
            }
            results[k] = std::move(result);
            done[k] = true;
        }
    };
    const unsigned threads = std::max(1u, std::min<unsigned>(options.threads, static_cast<unsigned>(branches.size())));
    std::vector<WorkLimit> limits(threads, limit);
    {
        std::vector<std::thread> helpers;
        try {
            for (unsigned t = 1; t < threads; ++t)
                helpers.push_back(startThread(t, threads, worker, std::ref(limits[t]), false));
        } catch (...) {
            // The started ones must end before the failure goes on: destroying
            // a joinable thread would abort the process. They take no further
            // branch; the failure makes their answers moot.
            {
                const std::lock_guard<std::mutex> guard(lock);
                nextBranch = branches.size();
            }
            for (std::thread& helper : helpers) helper.join();
            throw;
        }
        worker(limits[0], true);
        for (std::thread& helper : helpers) helper.join();
    }
    for (const WorkLimit& copy : limits) mergeWorkLimit(limit, copy);
}

// The branch and bound from the root over the whole graph, within the budget;
// startWork is counted as already used.
CliqueOutcome searchFromRoot(const PlacementProblem& problem, const ThresholdGraph& graph, std::uint32_t threshold,
                             std::uint32_t needed, std::size_t firstBranch, std::uint64_t workBudget,
                             std::uint64_t startWork, WorkLimit& limit, const std::function<void(double)>& progress,
                             const CliqueSearchOptions& options, bool weighted = false) {
    CliqueOutcome outcome;
    outcome.work = startWork;
    // The root node: coloured once; its branches are the subproblems shared out.
    CliqueSearch root;
    root.allocate(graph, needed);
    root.colouringOverclaim = options.colouringOverclaim;
    root.workBudget = workBudget;
    root.work = outcome.work;
    root.limit = &limit;
    for (std::uint32_t v = 0; v < graph.size; ++v) setBit(root.candidates.data(), v);
    if (!root.enterNode()) {
        outcome.nodes = root.nodes;
        outcome.work = root.work;
        outcome.timedOut = limit.timedOut;
        return outcome;  // unknown
    }
    const std::size_t count = root.colour(0, needed);
    std::vector<std::uint32_t> branches;  // in the order they are searched
    for (std::size_t i = count; i-- > 0;) {
        if (root.branchColour[i] < needed + options.colouringOverclaim) break;
        branches.push_back(root.branchVertex[i]);
    }
    const std::uint64_t rootWork = root.work;
    outcome.nodes = root.nodes;
    outcome.branchingNodes = count > 0 ? 1 : 0;
    if (rootWork > workBudget) {
        outcome.work = rootWork;
        return outcome;  // unknown
    }
    if (needed == 1 && !branches.empty()) {
        outcome.work = rootWork;
        outcome.answer = CliqueAnswer::found;
        outcome.members = problem.kept;
        outcome.members.push_back(graph.candidate[branches[0]]);
        return outcome;
    }

    firstBranch = std::min(firstBranch, branches.size());
    outcome.branchesSettled = firstBranch;
    std::vector<RootBranchResult> results(branches.size());
    std::vector<bool> done(branches.size(), false);
    if (options.branchRunner && firstBranch < branches.size()) {
        RootBranchTally tally = startRootBranchTally(threshold, branches.size(), firstBranch, workBudget, rootWork,
                                                     limit.deadline, limit.stopRequested);
        tally.progress = progress;
        options.branchRunner(tally);
        // A runner returns early only when the time is up or a stop was
        // requested; the tally below then ends undecided.
        if (!tallyComplete(tally) && !timeIsUpNow(limit)) {
            throw std::logic_error("the branch runner returned before the search's branches were done");
        }
        results = std::move(tally.results);
        done = std::move(tally.done);
    } else {
        ConflictLists conflicts;
        if (weighted) conflicts = conflictListsOf(problem, graph);
        searchBranchesHere(problem, graph, needed, root.candidates.data(), branches, firstBranch, workBudget, rootWork,
                           limit, progress, options, weighted ? &conflicts : nullptr, results, done);
    }

    // The answer of the one-thread search: branches in order, until one finds
    // a clique, or the work through it passes the budget.
    std::uint64_t used = rootWork;
    outcome.answer = CliqueAnswer::none;
    for (std::size_t k = firstBranch; k < results.size(); ++k) {
        const RootBranchResult& result = results[k];
        outcome.nodes += result.nodes;
        outcome.branchingNodes += result.branchingNodes;
        used += result.work;
        if (!done[k] || result.aborted || used > workBudget) {
            // A branch the clock ended elsewhere ends the search here too.
            if (done[k] && result.timedOut) limit.timedOut = true;
            outcome.answer = CliqueAnswer::unknown;
            break;
        }
        if (result.found) {
            outcome.answer = CliqueAnswer::found;
            outcome.members = problem.kept;
            outcome.members.insert(outcome.members.end(), result.members.begin(), result.members.end());
            break;
        }
        outcome.branchesSettled = k + 1;
    }
    outcome.work = std::min(used, workBudget);
    outcome.timedOut = limit.timedOut;
    if (outcome.answer == CliqueAnswer::unknown) outcome.work = workBudget;
    return outcome;
}

}  // namespace

CliqueOutcome placementWithin(const PlacementProblem& problem, std::uint32_t threshold, std::uint64_t workBudget,
                              WorkLimit& limit, const std::function<void(double)>& progress,
                              const CliqueSearchOptions& options) {
    CliqueOutcome outcome;
    if (!keptPairsWithin(problem, threshold)) {
        outcome.answer = CliqueAnswer::none;
        return outcome;
    }
    const auto needed = static_cast<std::uint32_t>(problem.sensors - problem.kept.size());
    if (needed == 0) {
        outcome.answer = CliqueAnswer::found;
        outcome.members = problem.kept;
        return outcome;
    }
    const ThresholdGraph graph =
        buildThresholdGraph(problem, threshold, compatibleCandidates(problem, threshold), needed, limit);
    if (!graph.complete) {
        outcome.timedOut = true;
        return outcome;  // unknown
    }
    if (graph.size < needed) {
        outcome.answer = CliqueAnswer::none;
        return outcome;
    }
    // A short search first settles the easy cases; then the cover bound,
    // which on sparse threshold graphs of many sensors is often a proof on
    // its own and may use a tenth of the budget; then the search goes on
    // with all the budget left. A search resumed after an earlier one's
    // settled branches skips the short search, but not the cover bound: with
    // a larger budget it may get further than it did then.
    if (!options.coverBound) {
        return searchFromRoot(problem, graph, threshold, needed, options.firstBranch, workBudget, 0, limit, progress,
                              options);
    }
    std::size_t firstBranch = options.firstBranch;
    if (options.shortSearchFirst && firstBranch == 0) {
        // A twentieth of the budget, but no more than about a quarter second:
        // a search that needs more goes on after the cover bound from the
        // root branches this one settled.
        const std::uint64_t shortBudget = std::min<std::uint64_t>(workBudget / 20, shortSearchWork);
        // The short search stays on the local threads.
        CliqueSearchOptions local = options;
        local.branchRunner = nullptr;
        const CliqueOutcome first =
            searchFromRoot(problem, graph, threshold, needed, 0, shortBudget, 0, limit, {}, local);
        if (first.answer != CliqueAnswer::unknown || first.timedOut) return first;
        outcome.work = first.work;
        outcome.nodes = first.nodes;
        outcome.branchingNodes = first.branchingNodes;
        firstBranch = first.branchesSettled;
    }
    if (needed > 1) {
        const ConflictCover cover = buildConflictCover(problem, graph.candidate, graph.adjacency.data(), graph.words,
                                                       needed + options.coverOverclaim, options.coverIterations,
                                                       outcome.work + workBudget / 10, outcome.work, limit);
        if (timeIsUp(limit)) {
            outcome.timedOut = true;
            return outcome;
        }
        if (cover.proven) {
            outcome.answer = CliqueAnswer::none;
            return outcome;
        }
    }
    CliqueOutcome searched = searchFromRoot(problem, graph, threshold, needed, firstBranch, workBudget, outcome.work,
                                            limit, progress, options, options.nodeCoverDepth > 0);
    searched.nodes += outcome.nodes;  // the short search's
    searched.branchingNodes += outcome.branchingNodes;
    return searched;
}

struct PreparedRoot {
    const PlacementProblem* problem = nullptr;
    CliqueSearchOptions options;
    bool weighted = false;    // conflict covers at the nodes, as the search after the cover bound has them
    ConflictLists conflicts;  // when weighted
    ThresholdGraph graph;
    std::uint32_t needed = 0;
    std::uint32_t colouringOverclaim = 0;
    std::vector<std::uint64_t> candidates;  // the root's: every vertex
    std::vector<std::uint32_t> branches;    // in the order they are searched
};

std::shared_ptr<const PreparedRoot> prepareRoot(const PlacementProblem& problem, std::uint32_t threshold,
                                                WorkLimit& limit, const CliqueSearchOptions& options) {
    if (!keptPairsWithin(problem, threshold)) return nullptr;
    const auto needed = static_cast<std::uint32_t>(problem.sensors - problem.kept.size());
    if (needed == 0) return nullptr;
    auto root = std::make_shared<PreparedRoot>();
    root->graph = buildThresholdGraph(problem, threshold, compatibleCandidates(problem, threshold), needed, limit);
    if (!root->graph.complete || root->graph.size < needed) return nullptr;
    root->needed = needed;
    root->colouringOverclaim = options.colouringOverclaim;
    root->problem = &problem;
    root->options = options;
    root->options.branchRunner = nullptr;
    // The runner gets the branches of the search after the cover bound,
    // whose nodes have covers of their own when the options say so.
    root->weighted = options.coverBound && options.nodeCoverDepth > 0;
    if (root->weighted) root->conflicts = conflictListsOf(problem, root->graph);
    // The root node's colouring, as searchFromRoot makes it.
    CliqueSearch search;
    search.allocate(root->graph, needed);
    for (std::uint32_t v = 0; v < root->graph.size; ++v) setBit(search.candidates.data(), v);
    root->candidates.assign(search.candidates.begin(), search.candidates.begin() + root->graph.words);
    const std::size_t count = search.colour(0, needed);
    for (std::size_t i = count; i-- > 0;) {
        if (search.branchColour[i] < needed + options.colouringOverclaim) break;
        root->branches.push_back(search.branchVertex[i]);
    }
    return root;
}

std::size_t rootBranchCount(const PreparedRoot& root) { return root.branches.size(); }

std::vector<RootBranchResult> searchRootBranches(const PreparedRoot& root, const BranchChunk& chunk, WorkLimit& limit) {
    if (chunk.first + chunk.count > root.branches.size()) {
        throw std::invalid_argument("branches " + std::to_string(chunk.first) + " to " +
                                    std::to_string(chunk.first + chunk.count) + " asked of a root with " +
                                    std::to_string(root.branches.size()));
    }
    CliqueSearch search;
    search.allocate(root.graph, root.needed);
    search.colouringOverclaim = root.colouringOverclaim;
    search.limit = &limit;
    if (root.weighted) useNodeCovers(search, *root.problem, root.options, root.conflicts);
    std::vector<RootBranchResult> results;
    std::uint64_t cap = chunk.cap;
    for (std::size_t k = chunk.first; k < chunk.first + chunk.count; ++k) {
        results.push_back(searchRootBranch(search, root.candidates.data(), root.branches, k, cap));
        const RootBranchResult& result = results.back();
        if (result.found || result.aborted) break;
        cap -= std::min(cap, result.work);
    }
    return results;
}
