#include "optimise/clique_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <thread>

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
    auto joined = [&](std::size_t a, std::size_t b) {
        return pairCount(problem, vertices[a], vertices[b]) <= threshold;
    };
    // The three quadratic passes below ask the clock once per row: with many
    // candidates they take seconds of their own.
    ThresholdGraph stopped;
    stopped.complete = false;
    std::vector<std::uint32_t> degree(n, 0);
    for (std::size_t a = 0; a < n; ++a) {
        if (timeIsUp(limit)) return stopped;
        for (std::size_t b = a + 1; b < n; ++b) {
            if (joined(a, b)) {
                ++degree[a];
                ++degree[b];
            }
        }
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
        for (std::size_t w = 0; w < n; ++w) {
            if (alive[w] && joined(pick, w)) --degree[w];
        }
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
        for (std::uint32_t b = a + 1; b < graph.size; ++b) {
            if (!joined(graph.candidate[a], graph.candidate[b])) continue;
            graph.adjacency[a * graph.words + b / 64] |= std::uint64_t{1} << (b % 64);
            graph.adjacency[b * graph.words + a / 64] |= std::uint64_t{1} << (a % 64);
        }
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

// Decides whether the graph has a clique of `needed` vertices. Each node
// colours its candidate set greedily, one colour class after another; a
// clique takes at most one vertex per class, so only vertices coloured at
// least `needed - depth` can start a branch that reaches the size. Such a
// vertex is first offered to a lower class it can move into by displacing its
// single neighbour there into another low class (recolouring), which removes
// it from the branching.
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
        std::uint64_t* next = at(candidates, depth + 1);
        const std::uint64_t* current = at(candidates, depth);
        const std::uint64_t* adjacent = graph->row(v);
        const std::size_t size = words;
        for (std::size_t w = 0; w < size; ++w) next[w] = current[w] & adjacent[w];
    }

    bool expand(std::size_t depth) {
        if (!enterNode()) return false;
        const auto remaining = static_cast<std::uint32_t>(needed - depth);
        const std::size_t count = colour(depth, remaining);
        if (count > 0) ++branchingNodes;
        std::uint64_t* current = at(candidates, depth);
        const std::size_t n = graph->size;
        for (std::size_t i = count; i-- > 0;) {
            if (branchColour[depth * n + i] < remaining + colouringOverclaim) return false;
            const std::uint32_t v = branchVertex[depth * n + i];
            clique[depth] = v;
            if (remaining == 1) return true;
            descend(depth, v);
            if (countBits(at(candidates, depth + 1), words) + 1 >= remaining) {
                if (expand(depth + 1)) return true;
                if (aborted) return false;
            }
            clearBit(current, v);
        }
        return false;
    }
};

// One branch of the root: its vertex, and what searching below it gave.
struct BranchResult {
    bool done = false;
    bool found = false;
    bool aborted = false;  // the cap, the clock or a stop request ended it
    std::uint64_t work = 0;
    std::uint64_t nodes = 0;
    std::uint64_t branchingNodes = 0;
    std::vector<std::uint32_t> clique;
};

// The branch and bound from the root over the whole graph, within the budget;
// startWork is counted as already used.
CliqueOutcome searchFromRoot(const PlacementProblem& problem, const ThresholdGraph& graph, std::uint32_t needed,
                             std::size_t firstBranch, std::uint64_t workBudget, std::uint64_t startWork,
                             WorkLimit& limit, const std::function<void(double)>& progress,
                             const CliqueSearchOptions& options) {
    CliqueOutcome outcome;
    outcome.work = startWork;
    const double scale = workBudget == 0 ? 0.0 : 1.0 / static_cast<double>(workBudget);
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

    std::vector<BranchResult> results(branches.size());
    std::mutex lock;
    firstBranch = std::min(firstBranch, branches.size());
    outcome.branchesSettled = firstBranch;
    std::size_t nextBranch = firstBranch;
    std::uint64_t completedWork = 0;  // of the branches done so far, all before any branch not yet started
    std::atomic<std::size_t> stopIndex{branches.size()};
    auto worker = [&](WorkLimit& ownLimit, bool reports) {
        CliqueSearch search;
        search.allocate(graph, needed);
        search.colouringOverclaim = options.colouringOverclaim;
        search.limit = &ownLimit;
        search.stopIndex = &stopIndex;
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
            const std::uint32_t v = branches[k];
            // The candidates of the root without the branches searched before this one.
            std::uint64_t* base = search.at(search.candidates, 0);
            std::copy_n(root.candidates.data(), graph.words, base);
            for (std::size_t j = 0; j < k; ++j) clearBit(base, branches[j]);
            search.branchIndex = k;
            search.workBudget = cap;
            search.work = 0;
            search.nodes = 0;
            search.branchingNodes = 0;
            search.aborted = false;
            search.descend(0, v);
            BranchResult result;
            result.found = countBits(search.at(search.candidates, 1), graph.words) + 1 >= needed && search.expand(1);
            result.aborted = search.aborted;
            result.work = search.work;
            result.nodes = search.nodes;
            result.branchingNodes = search.branchingNodes;
            result.done = true;
            if (result.found) result.clique = search.clique;
            const std::lock_guard<std::mutex> guard(lock);
            completedWork += result.work;
            if (result.found || result.aborted) {
                std::size_t current = stopIndex.load();
                while (k < current && !stopIndex.compare_exchange_weak(current, k)) {
                }
            }
            results[k] = std::move(result);
        }
    };
    const unsigned threads = std::max(1u, std::min<unsigned>(options.threads, static_cast<unsigned>(branches.size())));
    std::vector<WorkLimit> limits(threads, limit);
    {
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(worker, std::ref(limits[t]), false);
        worker(limits[0], true);
        for (std::thread& helper : helpers) helper.join();
    }
    for (const WorkLimit& copy : limits) mergeWorkLimit(limit, copy);

    // The answer of the one-thread search: branches in order, until one finds
    // a clique, or the work through it passes the budget.
    std::uint64_t used = rootWork;
    outcome.answer = CliqueAnswer::none;
    for (std::size_t k = firstBranch; k < results.size(); ++k) {
        const BranchResult& result = results[k];
        outcome.nodes += result.nodes;
        outcome.branchingNodes += result.branchingNodes;
        used += result.work;
        if (!result.done || result.aborted || used > workBudget) {
            outcome.answer = CliqueAnswer::unknown;
            break;
        }
        if (result.found) {
            outcome.answer = CliqueAnswer::found;
            outcome.members = problem.kept;
            for (const std::uint32_t v : result.clique) outcome.members.push_back(graph.candidate[v]);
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
        return searchFromRoot(problem, graph, needed, options.firstBranch, workBudget, 0, limit, progress, options);
    }
    std::size_t firstBranch = options.firstBranch;
    if (options.shortSearchFirst && firstBranch == 0) {
        // A twentieth of the budget, but no more than about a quarter second:
        // a search that needs more goes on after the cover bound from the
        // root branches this one settled.
        const std::uint64_t shortBudget = std::min<std::uint64_t>(workBudget / 20, shortSearchWork);
        const CliqueOutcome first = searchFromRoot(problem, graph, needed, 0, shortBudget, 0, limit, {}, options);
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
    CliqueOutcome searched =
        searchFromRoot(problem, graph, needed, firstBranch, workBudget, outcome.work, limit, progress, options);
    searched.nodes += outcome.nodes;  // the short search's
    searched.branchingNodes += outcome.branchingNodes;
    return searched;
}
