// Right multiplication of the Clifford part, U_C <- U_C g for g in {S, CX, CZ}:
// column operations on G, F and M, done row by row.  The fan-out and fan-in
// passes apply a whole run of CX (and CZ) gates sharing one qubit in a single
// pass over the rows.

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

using detail::check_pair;
using detail::check_qubit;

std::expected<void, Error> StabilizerCHForm::right_multiply_s(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    // Column q of M ^= column q of F; gamma + 6 on the rows where F has q.
    for (std::size_t r = 0; r < num_qubits; ++r) {
        if (mat_f.get(r, q)) {
            mat_m.flip(r, q);
            gamma[r] = (gamma[r] + 6) & 7;
        }
    }
    return {};
}

std::expected<void, Error> StabilizerCHForm::right_multiply_cx(std::size_t control, std::size_t target) {
    if (auto ok = check_pair(control, target, num_qubits); !ok) return ok;
    for (std::size_t r = 0; r < num_qubits; ++r) {
        if (mat_g.get(r, target)) mat_g.flip(r, control);
        if (mat_f.get(r, control)) mat_f.flip(r, target);
        if (mat_m.get(r, target)) mat_m.flip(r, control);
    }
    return {};
}

std::expected<void, Error> StabilizerCHForm::right_multiply_cz(std::size_t a, std::size_t b) {
    if (auto ok = check_pair(a, b, num_qubits); !ok) return ok;
    for (std::size_t r = 0; r < num_qubits; ++r) {
        bool fa = mat_f.get(r, a);
        bool fb = mat_f.get(r, b);
        if (fb) mat_m.flip(r, a);
        if (fa) mat_m.flip(r, b);
        if (fa && fb) gamma[r] ^= 4;
    }
    return {};
}

namespace {

// The range [lo, hi) of words in which a or b has a set bit (lo = hi when none).
struct WordRange {
    std::size_t lo = 0;
    std::size_t hi = 0;
};

WordRange nonzero_range(const Word* a, const Word* b, std::size_t nw) {
    WordRange range;
    std::size_t w = 0;
    while (w < nw && !(a[w] | b[w])) ++w;
    range.lo = range.hi = w;
    for (; w < nw; ++w)
        if (a[w] | b[w]) range.hi = w + 1;
    return range;
}

// f(r) for every row r < n, or for every r in `rows` (ascending) when given.
template <class F>
void for_rows(std::size_t n, std::size_t nw, const Word* rows, F&& f) {
    if (!rows) {
        for (std::size_t r = 0; r < n; ++r) f(r);
        return;
    }
    words::for_each_set(rows, nw, f);
}

}  // namespace

// For each row, one-by-one right CX(q, i) over i in `cx` only ever changes
// G[r][q] (by G[r][i]), F[r][i] (by F[r][q]) and M[r][q] (by M[r][i]), and
// reads entries that the run leaves alone; so the run is
//   G[r][q] ^= parity(G[r] & cx);  F[r] ^= F[r][q] ? cx : 0;  M[r][q] ^= parity(M[r] & cx).
// The CZ(q, i) over i in `cz` that follow read F (which they do not change):
//   M[r][q] ^= parity(F[r] & cz);  M[r] ^= F[r][q] ? cz : 0;
//   gamma[r] ^= 4 * (F[r][q] & parity(F[r] & cz)),
// and S(q) last: M[r][q] ^= F[r][q], gamma[r] += 6 * F[r][q].
template <bool with_s, bool one_word>
void StabilizerCHForm::right_fan_out_pass(std::size_t q, const Word* cx, const Word* cz, const Word* rows) {
    const std::size_t n = num_qubits;
    const std::size_t nw = one_word ? 1 : mat_g.stride();
    const unsigned qb = q & 63;
    Word* g = mat_g.row(0);
    Word* f = mat_f.row(0);
    Word* m = mat_m.row(0);
    std::uint8_t* gam = gamma.data();
    // The new bit q of M, and the new gamma, of one row.
    auto finish = [&](std::size_t r, Word& mq_word, Word fq, Word pg_word, Word pm, Word pf, Word& gq_word) {
        const Word pfz = words::parity(pf);
        gq_word ^= static_cast<Word>(words::parity(pg_word)) << qb;
        mq_word ^= (static_cast<Word>(words::parity(pm)) ^ pfz ^ (with_s ? fq : 0)) << qb;
        unsigned gm = gam[r] ^ static_cast<unsigned>((fq & pfz) << 2);
        if constexpr (with_s) gm += 6 * static_cast<unsigned>(fq);
        gam[r] = static_cast<std::uint8_t>(gm & 7);
    };
    if constexpr (one_word) {
        // Rows are consecutive words here.  The first loop (which vectorises,
        // and runs over all rows as that is cheaper than picking them out)
        // changes F only at `cx` and M only at `cz`, so the parities the
        // second takes of G & cx and M & cx are those of the rows on entry.
        const Word x = cx[0], z = cz[0];
        for (std::size_t r = 0; r < n; ++r) {
            const Word fmask = Word{0} - ((f[r] >> qb) & 1);
            f[r] ^= fmask & x;
            m[r] ^= fmask & z;
        }
        for_rows(n, 1, rows, [&](std::size_t r) {
            finish(r, m[r], (f[r] >> qb) & 1, g[r] & x, m[r] & x, f[r] & z, g[r]);
        });
    } else {
        const WordRange range = nonzero_range(cx, cz, nw);
        const std::size_t qw = q >> 6;
        for_rows(n, nw, rows, [&](std::size_t r) {
            Word* gr = g + r * nw;
            Word* fr = f + r * nw;
            Word* mr = m + r * nw;
            const Word fq = (fr[qw] >> qb) & 1;
            const Word fmask = Word{0} - fq;
            Word pg = 0, pm = 0, pf = 0;
            for (std::size_t w = range.lo; w < range.hi; ++w) {
                const Word x = cx[w];
                const Word z = cz[w];
                pg ^= gr[w] & x;
                pm ^= mr[w] & x;
                const Word fw = fr[w] ^ (fmask & x);
                fr[w] = fw;
                pf ^= fw & z;
                mr[w] ^= fmask & z;
            }
            finish(r, mr[qw], fq, pg, pm, pf, gr[qw]);
        });
    }
}

void StabilizerCHForm::right_fan_out(std::size_t q, const Word* cx, const Word* cz, bool with_s, const Word* rows) {
    const bool one_word = mat_g.stride() == 1;
    if (!with_s && !words::any(cx, mat_g.stride()) && !words::any(cz, mat_g.stride())) return;
    if (with_s)
        one_word ? right_fan_out_pass<true, true>(q, cx, cz, rows) : right_fan_out_pass<true, false>(q, cx, cz, rows);
    else
        one_word ? right_fan_out_pass<false, true>(q, cx, cz, rows) : right_fan_out_pass<false, false>(q, cx, cz, rows);
}

// For each row, one-by-one right CX(i, q) over i in `cx` changes G[r][i] (by
// G[r][q]), F[r][q] (by F[r][i]) and M[r][i] (by M[r][q]):
//   G[r] ^= G[r][q] ? cx : 0;  F[r][q] ^= parity(F[r] & cx);  M[r] ^= M[r][q] ? cx : 0,
// then S(q): M[r][q] ^= F[r][q], gamma[r] += 6 * F[r][q] (with the new F[r][q]).
template <bool with_s, bool one_word>
void StabilizerCHForm::right_fan_in_pass(std::size_t q, const Word* cx, const Word* rows) {
    const std::size_t n = num_qubits;
    const std::size_t nw = one_word ? 1 : mat_g.stride();
    const unsigned qb = q & 63;
    Word* g = mat_g.row(0);
    Word* f = mat_f.row(0);
    Word* m = mat_m.row(0);
    std::uint8_t* gam = gamma.data();
    // S(q) on one row, with its new F[r][q].
    auto finish_s = [&](std::size_t r, Word fq_word, Word& mq_word) {
        if constexpr (with_s) {
            const Word fq = (fq_word >> qb) & 1;
            mq_word ^= fq << qb;
            gam[r] = static_cast<std::uint8_t>((gam[r] + 6 * static_cast<unsigned>(fq)) & 7);
        }
    };
    if constexpr (one_word) {
        // Rows are consecutive words here; the G and M loops vectorise and run
        // over all rows, which is cheaper than picking them out.
        const Word x = cx[0];
        if (x) {
            for (std::size_t r = 0; r < n; ++r) g[r] ^= (Word{0} - ((g[r] >> qb) & 1)) & x;
            for (std::size_t r = 0; r < n; ++r) m[r] ^= (Word{0} - ((m[r] >> qb) & 1)) & x;
        }
        for_rows(n, 1, rows, [&](std::size_t r) {
            f[r] ^= static_cast<Word>(words::parity(f[r] & x)) << qb;
            finish_s(r, f[r], m[r]);
        });
    } else {
        const WordRange range = nonzero_range(cx, cx, nw);
        const std::size_t qw = q >> 6;
        for_rows(n, nw, rows, [&](std::size_t r) {
            Word* gr = g + r * nw;
            Word* fr = f + r * nw;
            Word* mr = m + r * nw;
            const Word gmask = Word{0} - ((gr[qw] >> qb) & 1);
            const Word mmask = Word{0} - ((mr[qw] >> qb) & 1);
            Word pf = 0;
            for (std::size_t w = range.lo; w < range.hi; ++w) {
                const Word x = cx[w];
                gr[w] ^= gmask & x;
                pf ^= fr[w] & x;
                mr[w] ^= mmask & x;
            }
            fr[qw] ^= static_cast<Word>(words::parity(pf)) << qb;
            finish_s(r, fr[qw], mr[qw]);
        });
    }
}

void StabilizerCHForm::right_fan_in(std::size_t q, const Word* cx, bool with_s, const Word* rows) {
    const bool one_word = mat_g.stride() == 1;
    if (!with_s && !words::any(cx, mat_g.stride())) return;
    if (with_s) one_word ? right_fan_in_pass<true, true>(q, cx, rows) : right_fan_in_pass<true, false>(q, cx, rows);
    else one_word ? right_fan_in_pass<false, true>(q, cx, rows) : right_fan_in_pass<false, false>(q, cx, rows);
}

}  // namespace vostrel::chform
