// Sampling without collapse: the shots are split once per requested qubit,
// highest qubit first, by a binomial draw weighted by the squared norms of the
// two projected branches; each branch that receives shots loses the measured
// qubit and goes on to the next one.  The work grows with the number of
// outcome prefixes that receive shots, never with the shot count.

#include <algorithm>
#include <cmath>
#include <utility>

#include "panic.hpp"
#include "random/binomial.hpp"
#include "random/chacha.hpp"
#include "simulator/state/stabilizer_decomposed_state/branches.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

namespace {

// (qubit, position in qargs), sorted by qubit, highest first.
using QubitPosition = std::pair<std::size_t, std::size_t>;

// The split over the sorted qubits with outcomes packed into a key of type
// Key (32, 64 or 128 bits wide): bit j is the outcome of the j-th requested
// qubit.  The outcome tree is walked depth first, at every split the 0-branch
// and all below it before the 1-branch, so that the binomial draws and the
// leaves come in one fixed order for a seed.  The walk keeps its place on the
// heap, not on the machine stack: one branch at hand, and a list of the
// 1-branches that wait while the 0-branch of their split is explored, at most
// one per requested qubit.
template <typename Key>
class Sampler {
public:
    Sampler(const std::vector<QubitPosition>& pairs, random::ChaCha12Rng& rng) : pairs_(pairs), rng_(rng) {}

    // Splits `shots` shots of `state` on all the pairs.
    std::expected<void, Error> run(const StabilizerDecomposedState& state, std::uint64_t shots) {
        if (shots == 0) return {};
        waiting_.reserve(pairs_.size());
        Branch branch{state, 0, shots, Key{0}};
        for (;;) {
            if (branch.depth == pairs_.size()) {
                leaves_.emplace_back(branch.key, branch.shots);
            } else {
                auto zero_has_shots = split(branch);
                if (!zero_has_shots) return std::unexpected(std::move(zero_has_shots.error()));
                if (*zero_has_shots) continue;  // the 0-branch is now the branch at hand
            }
            if (waiting_.empty()) return {};
            if (auto done = resume(branch); !done) return done;
        }
    }

    // The leaves in the order found, as (outcome flags, count).
    std::vector<SampleOutcome> outcomes() const {
        const std::size_t k = pairs_.size();
        std::vector<SampleOutcome> result;
        result.reserve(leaves_.size());
        for (const auto& [key, count] : leaves_) {
            std::vector<bool> flags(k);
            for (std::size_t j = 0; j < k; ++j) flags[j] = ((key >> j) & Key{1}) != 0;
            result.emplace_back(std::move(flags), count);
        }
        return result;
    }

private:
    // A branch with shots, and the outcomes fixed above it in `key`.  Its
    // state has lost the qubits of the pairs before `depth`; a waiting
    // 1-branch is still projected only and keeps the qubit of its split.
    struct Branch {
        StabilizerDecomposedState state;
        std::size_t depth = 0;
        std::uint64_t shots = 0;
        Key key{0};
    };

    // Splits the shots of `branch` on the qubit at its depth and puts the
    // 1-branch, when it gets shots, on the waiting list.  When the 0-branch
    // gets shots it replaces `branch` and the result is true; otherwise
    // `branch` is spent and the result is false.
    std::expected<bool, Error> split(Branch& branch) {
        const auto [qubit, position] = pairs_[branch.depth];

        // A copy for the 0-branch; the 1-branch is the branch's own state.
        StabilizerDecomposedState zero = branch.state;
        NormSpace space(branch.state, 1);
        StabilizerDecomposedState one = std::move(branch.state);
        auto norms = split_qubit(zero, one, qubit, space, false);
        if (!norms) {
            // Every pair's qubit is below the qubit count at its depth.
            if (norms.error().kind() == Error::Kind::QubitIndexOutOfBounds) {
                unreachable("Both projections failed in sampling.");
            }
            return std::unexpected(std::move(norms.error()));
        }
        const double n0 = norms->zero.value;
        const double n1 = norms->one.value;
        double p = n0 / (n0 + n1);
        if (p < 0.0) p = 0.0;
        if (p > 1.0) p = 1.0;
        if (std::isnan(p)) return std::unexpected(Error::binomial(random::BinomialError::ProbabilityTooSmall));

        // A split of probability 0 or 1 takes no draw.
        auto drawn = random::binomial(rng_, branch.shots, p);
        if (!drawn) return std::unexpected(Error::binomial(drawn.error()));
        const std::uint64_t k0 = *drawn;

        if (k0 < branch.shots) {
            waiting_.push_back(Branch{std::move(one), branch.depth + 1, branch.shots - k0,
                                      branch.key | (Key{1} << position)});
        }
        if (k0 == 0) return false;
        if (auto done = zero.discard(qubit); !done) return std::unexpected(std::move(done.error()));
        branch = Branch{std::move(zero), branch.depth + 1, k0, branch.key};
        return true;
    }

    // Makes the last waiting 1-branch the branch at hand, without the qubit of
    // its split.
    std::expected<void, Error> resume(Branch& branch) {
        Branch one = std::move(waiting_.back());
        waiting_.pop_back();
        // The engine removes only a qubit in state 0: flip the 1-branch first.
        const std::size_t qubit = pairs_[one.depth - 1].first;
        if (auto done = one.state.apply_x(qubit); !done) return done;
        if (auto done = one.state.discard(qubit); !done) return std::unexpected(std::move(done.error()));
        branch = std::move(one);
        return {};
    }

    const std::vector<QubitPosition>& pairs_;
    random::ChaCha12Rng& rng_;
    std::vector<Branch> waiting_;
    std::vector<std::pair<Key, std::uint64_t>> leaves_;
};

template <typename Key>
std::expected<std::vector<SampleOutcome>, Error> sample_with_key(const StabilizerDecomposedState& state,
                                                                 const std::vector<QubitPosition>& pairs,
                                                                 std::uint64_t shots, random::ChaCha12Rng& rng) {
    Sampler<Key> sampler(pairs, rng);
    if (auto done = sampler.run(state, shots); !done) return std::unexpected(std::move(done.error()));
    return sampler.outcomes();
}

}  // namespace

std::expected<std::vector<SampleOutcome>, Error> StabilizerDecomposedState::sample(
    const std::vector<std::size_t>& qargs, std::uint64_t shots, const std::optional<random::Seed>& seed) const {
    if (auto valid = validate_qargs(num_qubits, qargs); !valid) return std::unexpected(std::move(valid.error()));
    random::ChaCha12Rng rng = random::ChaCha12Rng::from_optional_seed(seed);

    std::vector<QubitPosition> pairs;
    pairs.reserve(qargs.size());
    for (std::size_t j = 0; j < qargs.size(); ++j) pairs.emplace_back(qargs[j], j);
    std::sort(pairs.begin(), pairs.end(), [](const QubitPosition& a, const QubitPosition& b) { return a.first > b.first; });

    const std::size_t k = pairs.size();
    if (k <= 32) return sample_with_key<std::uint32_t>(*this, pairs, shots, rng);
    if (k <= 64) return sample_with_key<std::uint64_t>(*this, pairs, shots, rng);
    if (k <= 128) return sample_with_key<unsigned __int128>(*this, pairs, shots, rng);
    return std::unexpected(Error::sampling_too_many_qubits());
}

}  // namespace vostrel::simulator::state
