// A bound on the largest clique of a threshold graph from a clique cover of its conflict graph and Lagrangian weights.
#pragma once

#include <cstdint>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"

// Two candidates conflict at threshold t when their count exceeds t; a set of
// candidates that pairwise conflict (a conflict clique) holds at most one
// member of any placement within t. Given weights y >= 0 on such cliques, let
// w(v) be the sum of the weights of the cliques holding v. For any placement
// within t, the sum of w over its members is at most Y, the sum of all
// weights; it is also at least the sum of the `needed` smallest w. So when
// that sum exceeds Y, no placement within t exists.
struct ConflictCover {
    std::vector<std::uint32_t> start;    // clique c holds members[start[c] .. start[c + 1])
    std::vector<std::uint32_t> members;  // vertex indices
    std::vector<double> weight;          // per clique
    // Per clique, when not empty: how many copies of it the cover stands for
    // (their weights summed in weight); the steps then move the weights as
    // they would move the copies'.
    std::vector<double> copies;
    std::vector<double> vertexWeight;  // per vertex: the weights of its cliques summed
    double total = 0.0;                // the weights summed
    bool proven = false;               // the bound alone shows that no `needed` vertices fit
};

// Builds conflict cliques over vertices (candidate indices; adjacency holds
// their rows of the threshold graph, `words` words each: joined means no
// conflict), one grown greedily from each vertex in turn through its
// conflicting vertices, the largest counts first, then tunes the weights by
// subgradient steps; stops once the bound proves infeasibility or after
// `iterations` steps. Adds its work (bitset words and entries touched) to
// work; gives up the cover (leaving it empty) once work passes workCap or
// the limit says stop.
ConflictCover buildConflictCover(const PlacementProblem& problem, const std::vector<std::uint32_t>& vertices,
                                 const std::uint64_t* adjacency, std::size_t words, std::uint32_t needed,
                                 std::uint32_t iterations, std::uint64_t workCap, std::uint64_t& work,
                                 WorkLimit& limit);

// Tunes the cover's weights from their current values by subgradient steps,
// as buildConflictCover does after building its cliques (n vertices); sets
// proven when the bound shows that no `needed` vertices fit.
void tuneConflictCover(ConflictCover& cover, std::size_t n, std::uint32_t needed, std::uint32_t iterations,
                       std::uint64_t workCap, std::uint64_t& work, WorkLimit& limit);

// The weights, rounded, must beat the clique total by this much before the
// bound counts as a proof.
inline constexpr double coverBoundMargin = 1e-6;
