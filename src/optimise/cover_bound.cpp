#include "optimise/cover_bound.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// How strongly a step's direction is deflected by the last one's.
constexpr double coverDeflection = 2.5;

void computeVertexWeights(ConflictCover& cover, std::size_t vertexCount) {
    cover.vertexWeight.assign(vertexCount, 0.0);
    double* vertexWeight = cover.vertexWeight.data();
    const double* weight = cover.weight.data();
    const std::uint32_t* start = cover.start.data();
    const std::uint32_t* members = cover.members.data();
    const std::size_t cliques = cover.start.size() - 1;
    double total = 0.0;
    for (std::size_t c = 0; c < cliques; ++c) {
        const double w = weight[c];
        total += w;
        if (w == 0.0) continue;  // adds nothing; many are, once tuned
        for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) vertexWeight[members[k]] += w;
    }
    cover.total = total;
}

}  // namespace

ConflictCover buildConflictCover(const PlacementProblem& problem, const std::vector<std::uint32_t>& vertices,
                                 const std::uint64_t* adjacency, std::size_t words, std::uint32_t needed,
                                 std::uint32_t iterations, std::uint64_t workCap, std::uint64_t& work,
                                 WorkLimit& limit) {
    ConflictCover cover;
    const std::size_t n = vertices.size();
    if (n == 0 || needed == 0) return cover;
    cover.start.push_back(0);
    // Per seed: its conflicting vertices, largest count first, then by index,
    // as keys (the count's complement above the index) that sort in that order.
    std::vector<std::uint64_t> conflicting;
    std::vector<std::uint32_t> clique;
    std::vector<std::uint64_t> room(words);  // vertices that conflict with the whole clique so far
    for (std::uint32_t seed = 0; seed < n; ++seed) {
        const std::uint64_t* seedRow = adjacency + seed * words;
        conflicting.clear();
        for (std::uint32_t u = 0; u < n; ++u) {
            if (u == seed || (seedRow[u / 64] >> (u % 64) & 1) != 0) continue;
            const std::uint32_t count = pairCount(problem, vertices[seed], vertices[u]);
            conflicting.push_back(std::uint64_t{~count} << 32 | u);
        }
        std::sort(conflicting.begin(), conflicting.end());
        work += n / 4 + conflicting.size() + 1;
        for (std::size_t w = 0; w < words; ++w) room[w] = ~seedRow[w];
        room[seed / 64] &= ~(std::uint64_t{1} << (seed % 64));
        clique.assign(1, seed);
        for (const std::uint64_t key : conflicting) {
            const auto u = static_cast<std::uint32_t>(key);
            if ((room[u / 64] >> (u % 64) & 1) == 0) continue;
            clique.push_back(u);
            const std::uint64_t* row = adjacency + u * words;
            for (std::size_t w = 0; w < words; ++w) room[w] &= ~row[w];
            room[u / 64] &= ~(std::uint64_t{1} << (u % 64));
            work += words;
        }
        if (work > workCap || timeIsUp(limit)) return ConflictCover{};
        std::sort(clique.begin(), clique.end());
        cover.members.insert(cover.members.end(), clique.begin(), clique.end());
        cover.start.push_back(static_cast<std::uint32_t>(cover.members.size()));
    }
    const std::size_t cliques = cover.start.size() - 1;
    // Start where every vertex weighs about 1 / (its cliques' typical size).
    const double meanSize = static_cast<double>(cover.members.size()) / static_cast<double>(cliques);
    cover.weight.assign(cliques, 1.0 / meanSize);
    tuneConflictCover(cover, n, needed, iterations, workCap, work, limit);
    return cover;
}

void tuneConflictCover(ConflictCover& cover, std::size_t n, std::uint32_t needed, std::uint32_t iterations,
                       std::uint64_t workCap, std::uint64_t& work, WorkLimit& limit) {
    const std::size_t cliques = cover.start.size() - 1;
    computeVertexWeights(cover, n);
    // Subgradient ascent on (sum of the needed smallest w) - Y, with steps
    // aimed at a small positive value (Polyak's rule).
    std::vector<std::uint32_t> order(n);
    std::vector<std::uint32_t> chosenCount(cliques, 0);
    std::vector<std::uint32_t> inCliques(n + 1, 0);  // per vertex: its cliques, as a list
    for (std::uint32_t k = 0; k < cover.members.size(); ++k) ++inCliques[cover.members[k] + 1];
    std::partial_sum(inCliques.begin(), inCliques.end(), inCliques.begin());
    std::vector<std::uint32_t> cliqueOf(cover.members.size());
    {
        std::vector<std::uint32_t> fill(inCliques.begin(), inCliques.end() - 1);
        for (std::uint32_t c = 0; c < cliques; ++c) {
            for (std::uint32_t k = cover.start[c]; k < cover.start[c + 1]; ++k) cliqueOf[fill[cover.members[k]]++] = c;
        }
    }
    // Polyak's step aims a little above a proof.
    const double target = 0.005;
    std::vector<double> direction(cliques, 0.0);  // of the last step
    for (std::uint32_t step = 0; step <= iterations; ++step) {
        // The `needed` lightest vertices (ties to the lower index), kept in a
        // heap whose top is the heaviest of them: one pass over the vertices.
        const double* vertexWeight = cover.vertexWeight.data();
        const auto lighter = [vertexWeight](std::uint32_t a, std::uint32_t b) {
            return vertexWeight[a] != vertexWeight[b] ? vertexWeight[a] < vertexWeight[b] : a < b;
        };
        const std::size_t chosen = std::min<std::size_t>(needed, n);
        const auto middle = order.begin() + static_cast<std::ptrdiff_t>(chosen);
        std::iota(order.begin(), middle, 0);
        std::make_heap(order.begin(), middle, lighter);
        for (std::uint32_t v = static_cast<std::uint32_t>(chosen); v < n; ++v) {
            if (!lighter(v, order.front())) continue;
            std::pop_heap(order.begin(), middle, lighter);
            *(middle - 1) = v;
            std::push_heap(order.begin(), middle, lighter);
        }
        double smallest = 0.0;
        for (auto it = order.begin(); it != middle; ++it) smallest += vertexWeight[*it];
        const double gap = smallest - cover.total;
        work += n + cliques + 1;
        if (gap > coverBoundMargin * (1.0 + cover.total)) {
            cover.proven = true;
            return;
        }
        if (step == iterations || work > workCap || timeIsUp(limit)) break;
        std::fill(chosenCount.begin(), chosenCount.end(), 0);
        for (auto it = order.begin(); it != middle; ++it) {
            for (std::uint32_t k = inCliques[*it]; k < inCliques[*it + 1]; ++k) ++chosenCount[cliqueOf[k]];
        }
        // The step goes along the subgradient deflected by the last step's
        // direction where the two point apart (Camerini, Fratta and
        // Maffioli), which damps the zigzag of plain subgradient steps: the
        // bound then closes in far fewer steps. Each clique counts as many
        // times as the copies it stands for.
        const double* copies = cover.copies.empty() ? nullptr : cover.copies.data();
        double* weight = cover.weight.data();
        double alignment = 0.0;
        double previousNorm = 0.0;
        for (std::size_t c = 0; c < cliques; ++c) {
            const double m = copies != nullptr ? copies[c] : 1.0;
            alignment += m * (static_cast<double>(chosenCount[c]) - 1.0) * direction[c];
            previousNorm += m * direction[c] * direction[c];
        }
        const double deflection = previousNorm > 0.0 ? std::max(0.0, -coverDeflection * alignment / previousNorm) : 0.0;
        double norm = 0.0;
        for (std::size_t c = 0; c < cliques; ++c) {
            double d = static_cast<double>(chosenCount[c]) - 1.0 + deflection * direction[c];
            if (d < 0.0 && weight[c] <= 0.0) d = 0.0;  // a weight at zero cannot go lower
            direction[c] = d;
            norm += (copies != nullptr ? copies[c] : 1.0) * d * d;
        }
        if (norm == 0.0) break;
        const double stepSize = (target - gap) / norm;
        for (std::size_t c = 0; c < cliques; ++c) {
            weight[c] = std::max(0.0, weight[c] + (copies != nullptr ? copies[c] : 1.0) * stepSize * direction[c]);
        }
        computeVertexWeights(cover, n);
        work += cover.members.size();
    }
}
