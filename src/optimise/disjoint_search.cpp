#include "optimise/disjoint_search.h"

#include <algorithm>
#include <limits>

#include "search/overlap_table.h"

namespace {

constexpr std::uint32_t noCandidate = std::numeric_limits<std::uint32_t>::max();

// A node of the depth-first search. The node branches on one uncovered
// point: each option is a remaining candidate covering it; once every option
// has been tried (and dropped), the point is left uncovered and the node goes
// on at another point, keeping the options it dropped.
struct Frame {
    std::size_t entryMark = 0;     // the trail's length when the node was entered: restored when it fails
    std::size_t optionsBegin = 0;  // the node's options in the options stack
    std::size_t next = 0;          // the next option to try
    std::size_t choiceMark = 0;    // the trail's length before the option being tried
    std::uint32_t choice = noCandidate;
};

struct DisjointSearch {
    DisjointSearch(const PlacementProblem& p, std::uint64_t workBudget, WorkLimit& l, const DisjointSearchOptions& o)
        : problem(p), budget(workBudget), limit(l), settings(o) {}

    const PlacementProblem& problem;
    std::uint64_t budget;
    WorkLimit& limit;
    DisjointSearchOptions settings;

    // Each candidate's points and each point's candidates, as offsets into flat arrays.
    std::vector<std::uint64_t> setStart;
    std::vector<std::uint32_t> setPoints;
    std::vector<std::uint64_t> holderStart;
    std::vector<std::uint32_t> holders;
    std::uint32_t pointCount = 0;

    std::vector<std::uint8_t> alive;    // per candidate: its set meets no placed one, and it was not dropped
    std::vector<std::uint32_t> cover;   // per point: the alive candidates covering it
    std::vector<std::uint8_t> covered;  // per point: a placed set holds it
    std::uint32_t aliveCount = 0;
    std::uint64_t reachable = 0;  // covered points plus uncovered ones an alive candidate covers
    std::uint64_t coveredCount = 0;
    std::uint64_t smallestSet = 0;  // among the candidates that are not kept
    std::vector<std::uint32_t> placed;
    std::vector<std::uint32_t> trail;  // candidates made not alive, in order
    std::vector<std::uint32_t> options;
    std::uint64_t work = 0;
    std::uint64_t nodes = 0;

    std::size_t setSize(std::uint32_t c) const { return static_cast<std::size_t>(setStart[c + 1] - setStart[c]); }

    void build() {
        const OverlapTable& table = *problem.table;
        const std::size_t words = table.wordsPerSet;
        const std::uint32_t n = problem.candidateCount;
        pointCount = static_cast<std::uint32_t>(words * 64);
        std::vector<std::uint32_t> holderCount(pointCount, 0);
        setStart.assign(static_cast<std::size_t>(n) + 1, 0);
        for (std::uint32_t c = 0; c < n; ++c) {
            const std::uint64_t* row = table.coverageBits.data() + static_cast<std::size_t>(c) * words;
            std::uint64_t size = 0;
            for (std::size_t w = 0; w < words; ++w) {
                for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
                    ++holderCount[w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))];
                    ++size;
                }
            }
            setStart[c + 1] = setStart[c] + size;
        }
        work += 2 * static_cast<std::uint64_t>(n) * words;
        setPoints.resize(setStart[n]);
        holderStart.assign(static_cast<std::size_t>(pointCount) + 1, 0);
        for (std::uint32_t t = 0; t < pointCount; ++t) holderStart[t + 1] = holderStart[t] + holderCount[t];
        holders.resize(holderStart[pointCount]);
        std::vector<std::uint64_t> fill(holderStart.begin(), holderStart.end() - 1);
        for (std::uint32_t c = 0; c < n; ++c) {
            const std::uint64_t* row = table.coverageBits.data() + static_cast<std::size_t>(c) * words;
            std::uint64_t at = setStart[c];
            for (std::size_t w = 0; w < words; ++w) {
                for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
                    const auto t = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
                    setPoints[at++] = t;
                    holders[fill[t]++] = c;
                }
            }
        }
        alive.assign(n, 1);
        aliveCount = n;
        cover = holderCount;
        // A point no candidate covers is outside the problem: counted as covered, never branched on.
        covered.assign(pointCount, 0);
        for (std::uint32_t t = 0; t < pointCount; ++t) {
            if (cover[t] == 0) covered[t] = 1;
        }
        reachable = 0;
        for (std::uint32_t t = 0; t < pointCount; ++t) reachable += cover[t] != 0 ? 1 : 0;
        smallestSet = std::numeric_limits<std::uint64_t>::max();
        for (std::uint32_t c = 0; c < n; ++c) {
            if (!problem.isKept[c]) smallestSet = std::min<std::uint64_t>(smallestSet, setSize(c));
        }
    }

    void drop(std::uint32_t c) {
        alive[c] = 0;
        --aliveCount;
        trail.push_back(c);
        for (std::uint64_t k = setStart[c]; k < setStart[c + 1]; ++k) {
            const std::uint32_t t = setPoints[k];
            if (--cover[t] == 0 && covered[t] == 0) --reachable;
        }
        work += setSize(c);
    }

    void restoreTo(std::size_t mark) {
        while (trail.size() > mark) {
            const std::uint32_t c = trail.back();
            trail.pop_back();
            alive[c] = 1;
            ++aliveCount;
            for (std::uint64_t k = setStart[c]; k < setStart[c + 1]; ++k) {
                const std::uint32_t t = setPoints[k];
                if (cover[t]++ == 0 && covered[t] == 0) ++reachable;
            }
            work += setSize(c);
        }
    }

    // Places c: its points are covered, and every alive candidate whose set
    // meets them (c among them) is dropped.
    void place(std::uint32_t c) {
        for (std::uint64_t k = setStart[c]; k < setStart[c + 1]; ++k) covered[setPoints[k]] = 1;
        coveredCount += setSize(c);
        placed.push_back(c);
        for (std::uint64_t k = setStart[c]; k < setStart[c + 1]; ++k) {
            const std::uint32_t t = setPoints[k];
            for (std::uint64_t h = holderStart[t]; h < holderStart[t + 1]; ++h) {
                if (alive[holders[h]] != 0) drop(holders[h]);
            }
            work += holderStart[t + 1] - holderStart[t];
        }
    }

    // Undoes place(c), whose drops began at mark.
    void unplace(std::uint32_t c, std::size_t mark) {
        restoreTo(mark);
        for (std::uint64_t k = setStart[c]; k < setStart[c + 1]; ++k) covered[setPoints[k]] = 0;
        coveredCount -= setSize(c);
        placed.pop_back();
    }

    // The sets still to place need at least smallestSet points each, from
    // the points no placed set holds that an alive candidate still covers.
    bool stillPossible() const {
        const std::uint64_t left = problem.sensors - placed.size();
        if (aliveCount < left) return false;
        return reachable >= coveredCount + left * smallestSet + settings.holesDenied;
    }

    // The uncovered point that the fewest alive candidates cover (the lowest
    // such point on ties), its alive candidates pushed as the node's options;
    // false when no uncovered point is left that any candidate covers.
    bool branchPoint(Frame& frame) {
        std::uint32_t best = noCandidate;
        std::uint32_t fewest = std::numeric_limits<std::uint32_t>::max();
        for (std::uint32_t t = 0; t < pointCount; ++t) {
            if (covered[t] == 0 && cover[t] != 0 && cover[t] < fewest) {
                fewest = cover[t];
                best = t;
                if (fewest == 1) break;
            }
        }
        work += pointCount;
        options.resize(frame.optionsBegin);
        frame.next = frame.optionsBegin;
        if (best == noCandidate) return false;
        for (std::uint64_t h = holderStart[best]; h < holderStart[best + 1]; ++h) {
            if (alive[holders[h]] != 0) options.push_back(holders[h]);
        }
        return true;
    }

    DisjointOutcome finish(CliqueAnswer answer) {
        DisjointOutcome outcome;
        outcome.answer = answer;
        outcome.nodes = nodes;
        outcome.work = work;
        outcome.timedOut = limit.timedOut;
        if (answer == CliqueAnswer::found) outcome.members = placed;
        return outcome;
    }

    DisjointOutcome run() {
        for (std::uint32_t c = 0; c < problem.candidateCount; ++c) {
            // A set that covers nothing meets no other: the search, which
            // places sets by their points, would never place it.
            if (!problem.isKept[c] && setSize(c) == 0) return finish(CliqueAnswer::unknown);
        }
        for (const std::uint32_t k : problem.kept) {
            if (alive[k] == 0) return finish(CliqueAnswer::none);  // it meets a kept set placed before it
            place(k);
        }
        if (placed.size() >= problem.sensors) return finish(CliqueAnswer::found);
        if (!settings.anyHoleCount && stillPossible()) {
            // Branches end only once their holes exceed those allowed; where
            // a set's worth of points or more may stay bare (small sets, or
            // candidates covering far more points than N sets can), that
            // takes more nodes than the clique search needs.
            const std::uint64_t left = problem.sensors - placed.size();
            if (reachable - coveredCount - left * smallestSet >= smallestSet) return finish(CliqueAnswer::unknown);
        }
        std::vector<Frame> stack;
        stack.push_back(Frame{trail.size(), options.size(), options.size(), 0, noCandidate});
        if (!stillPossible() || !branchPoint(stack.back())) return finish(CliqueAnswer::none);
        ++nodes;
        while (!stack.empty()) {
            if (work > budget || timeIsUp(limit)) return finish(CliqueAnswer::unknown);
            Frame& frame = stack.back();
            if (frame.choice != noCandidate) {
                // The option tried holds no placement: undo it and drop it
                // for the node's other options.
                unplace(frame.choice, frame.choiceMark);
                drop(frame.choice);
                frame.choice = noCandidate;
            }
            while (frame.next < options.size() && alive[options[frame.next]] == 0) ++frame.next;
            if (!stillPossible()) {
                restoreTo(frame.entryMark);
                options.resize(frame.optionsBegin);
                stack.pop_back();
                continue;
            }
            if (frame.next < options.size()) {
                const std::uint32_t c = options[frame.next++];
                frame.choiceMark = trail.size();
                frame.choice = c;
                place(c);
                if (placed.size() == problem.sensors) {
                    // Kept first (placed first), then the others.
                    return finish(CliqueAnswer::found);
                }
                if (stillPossible()) {
                    const std::size_t begin = options.size();
                    Frame child{trail.size(), begin, begin, 0, noCandidate};
                    if (branchPoint(child)) {
                        ++nodes;
                        stack.push_back(child);
                    } else {
                        options.resize(begin);
                    }
                }
                continue;
            }
            // Every option dropped: the point stays uncovered; the node goes on at another point.
            if (settings.neverLeaveUncovered || !branchPoint(frame)) {
                restoreTo(frame.entryMark);
                options.resize(frame.optionsBegin);
                stack.pop_back();
            } else {
                ++nodes;
            }
        }
        return finish(CliqueAnswer::none);
    }
};

}  // namespace

DisjointOutcome disjointPlacement(const PlacementProblem& problem, std::uint64_t workBudget, WorkLimit& limit,
                                  const DisjointSearchOptions& options) {
    DisjointSearch search(problem, workBudget, limit, options);
    search.build();
    return search.run();
}
