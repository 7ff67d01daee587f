/*
 * Mirrors a packed StabilizerCHForm in plain byte vectors: of() copies every field bit by bit, and
 * apply() replays a gate through single-step left multiplications. Hadamard goes through left_h,
 * which builds two candidate basis vectors and hands them to resolve(); resolve folds their
 * differences onto one pivot column with the right multiplications. The defaulted == lets a test
 * copy a form with of(), apply the same gate to both, and compare of(form) with the literal after
 * every step. project_superposed() and discard() change s, v and even n in place, and throw
 * std::logic_error when their case cannot be carried out.
 */
#pragma once
// A second, deliberately plain CH form for field-by-field comparison at any
// size: one byte per bit, every gate applied one at a time, column operations
// as loops over rows.  It shares no code with the packed engine, so it catches
// faults of word packing, of word-boundary handling and of the batched column
// passes, far beyond the sizes the dense reference can reach.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "chform/form/stabilizer_ch_form.hpp"

namespace chform_test {

// A plain aggregate, so a test can copy it, edit it and compare it by value. Every operation
// mutates it in place, and the operations depend on fields that earlier steps have already
// changed.
struct LiteralForm {
    using Bits = std::vector<std::uint8_t>;
    using Rows = std::vector<Bits>;

    // The qubit count; only discard() changes it, lowering it by one.
    std::size_t n = 0;
    // n rows of n bytes, read as [row][column]: row operations XOR whole rows, while column
    // operations loop over every row.
    Rows G, F, M;
    // gamma holds one entry per row, kept in 0..7 by the mod-8 updates; v and s hold one entry per
    // column.
    Bits gamma, v, s;
    // The global phase as a count of eighth turns, kept mod 8; omega has no counterpart here.
    std::uint8_t phase = 0;

    // Reads each bit through get(), so the packing and any padding of the engine never reach the
    // copy.
    static LiteralForm of(const vostrel::chform::StabilizerCHForm& form) {
        LiteralForm f;
        f.n = form.num_qubits;
        // Builds n rows of n bytes, one cell per get(r, c).
        auto rows = [&](const vostrel::chform::BitMatrix& m) {
            Rows out(f.n, Bits(f.n));
            for (std::size_t r = 0; r < f.n; ++r)
                for (std::size_t c = 0; c < f.n; ++c) out[r][c] = m.get(r, c);
            return out;
        };
        f.G = rows(form.mat_g);
        f.F = rows(form.mat_f);
        f.M = rows(form.mat_m);
        // gamma is already one byte per entry, so it is copied as it is.
        f.gamma = Bits(form.gamma.begin(), form.gamma.end());
        f.v = Bits(f.n);
        f.s = Bits(f.n);
        for (std::size_t j = 0; j < f.n; ++j) {
            f.v[j] = form.vec_v.get(j);
            f.s[j] = form.vec_s.get(j);
        }
        f.phase = form.phase_factor;
        return f;
    }

    // Compares n, G, F, M, gamma, v, s and phase; omega is absent, so a phase set through
    // set_omega never makes two forms differ.
    bool operator==(const LiteralForm&) const = default;

    // The inner product mod 2 of two byte rows; it walks a's length, so b must be at least as
    // long.
    static std::uint8_t parity_and(const Bits& a, const Bits& b) {
        std::uint8_t p = 0;
        for (std::size_t j = 0; j < a.size(); ++j) p ^= a[j] & b[j];
        return p;
    }
    static void xor_into(Bits& dst, const Bits& src) {
        for (std::size_t j = 0; j < dst.size(); ++j) dst[j] ^= src[j];
    }
    // Adds 4 mod 8: after % 8 only bit 2 toggles, so a phase of 6 becomes 2 and a phase of 1
    // becomes 5.
    void sign_flip() { phase = (phase % 8) ^ 4; }

    // Left multiplications.
    void left_s(std::size_t q) { xor_into(M[q], G[q]); gamma[q] = (gamma[q] + 6) % 8; }
    // Same M update as left_s, but gamma gains 2 instead of 6, so S followed by Sdg returns both M
    // and gamma to their start.
    void left_sdg(std::size_t q) { xor_into(M[q], G[q]); gamma[q] = (gamma[q] + 2) % 8; }
    // The parity over columns j of two terms: M set with s set and v clear, or F set with v set
    // and M differing from s. Both left_x and left_h read it, and it must be taken before s
    // changes.
    std::uint8_t x_beta(std::size_t q) const {
        std::uint8_t beta = 0;
        for (std::size_t j = 0; j < n; ++j)
            beta ^= (M[q][j] && s[j] && !v[j]) || (F[q][j] && v[j] && M[q][j] != s[j]);
        return beta;
    }
    // Order matters: beta is read from the old s, then s toggles by row M where v is set and by
    // row F elsewhere, and the phase gains gamma[q].
    void left_x(std::size_t q) {
        if (x_beta(q)) sign_flip();
        for (std::size_t j = 0; j < n; ++j) s[j] ^= v[j] ? M[q][j] : F[q][j];
        phase = (phase + gamma[q]) % 8;
    }
    // J must be read before M[c] gains M[t] below; the tests check against this order, so reading
    // it afterwards would make them disagree.
    void left_cx(std::size_t c, std::size_t t) {
        std::uint8_t J = parity_and(M[c], F[t]);
        gamma[c] = (gamma[c] + gamma[t]) % 8;
        if (J) gamma[c] ^= 4;
        xor_into(G[t], G[c]);
        xor_into(F[c], F[t]);
        xor_into(M[c], M[t]);
    }
    // Only M changes; G, F and gamma stay as they were.
    void left_cz(std::size_t a, std::size_t b) {
        xor_into(M[a], G[b]);
        xor_into(M[b], G[a]);
    }
    // Builds two candidate s vectors, t with row G added where v is set and u with rows F and M
    // added, then picks delta as gamma[q], or gamma[q] plus 4, by the parity alpha ^ beta.
    // Starting from a fresh one-qubit form, H gives t=0, u=1 and delta=0, and resolve leaves v=1,
    // s=0.
    void left_h(std::size_t q) {
        Bits t(n), u(n);
        std::uint8_t alpha = 0;
        for (std::size_t j = 0; j < n; ++j) {
            t[j] = s[j] ^ (G[q][j] & v[j]);
            u[j] = s[j] ^ (F[q][j] & !v[j]) ^ (M[q][j] & v[j]);
            alpha ^= G[q][j] & !v[j] & s[j];
        }
        std::uint8_t beta = x_beta(q);
        std::uint8_t delta = (alpha ^ beta) ? ((gamma[q] % 8) ^ 4) : gamma[q];
        if (alpha) sign_flip();
        resolve(t, u, delta);
    }

    // Right multiplications.
    void right_s(std::size_t q) {
        // Column q of M gains column q of F, and every row with F[i][q] set has its gamma raised
        // by 6 mod 8.
        for (std::size_t i = 0; i < n; ++i) M[i][q] ^= F[i][q];
        for (std::size_t i = 0; i < n; ++i)
            if (F[i][q]) gamma[i] = (gamma[i] + 6) % 8;
    }
    // Three column passes: G column c gains column t, F column t gains column c, and M column c
    // gains column t.
    void right_cx(std::size_t c, std::size_t t) {
        for (std::size_t i = 0; i < n; ++i) G[i][c] ^= G[i][t];
        for (std::size_t i = 0; i < n; ++i) F[i][t] ^= F[i][c];
        for (std::size_t i = 0; i < n; ++i) M[i][c] ^= M[i][t];
    }
    // F is not changed here, so the two M passes read the same F columns in either order.
    void right_cz(std::size_t a, std::size_t b) {
        for (std::size_t i = 0; i < n; ++i) M[i][a] ^= F[i][b];
        for (std::size_t i = 0; i < n; ++i) M[i][b] ^= F[i][a];
        for (std::size_t i = 0; i < n; ++i)
            if (F[i][a] && F[i][b]) gamma[i] ^= 4;
    }

    // The two-branch superposition, with every basis change made one by one.
    void resolve(const Bits& t, const Bits& u, std::uint8_t delta) {
        // When the branches are the same vector, delta may only be 0, 2 or 6; a delta of 4 would
        // cancel them. Delta 2 adds one eighth turn and delta 6 adds seven.
        if (t == u) {
            if (delta == 4 || (delta != 0 && delta != 2 && delta != 6)) throw std::logic_error("invalid delta");
            s = t;
            if (delta == 2) phase = (phase + 1) % 8;
            if (delta == 6) phase = (phase + 7) % 8;
            return;
        }
        // Splits the positions where t and u differ by v: V0 holds those with v clear, V1 those
        // with v set.
        std::vector<std::size_t> V0, V1;
        for (std::size_t k = 0; k < n; ++k)
            if (t[k] != u[k]) (v[k] ? V1 : V0).push_back(k);
        std::size_t q;
        // The pivot q is the first entry of V0 when V0 has one, otherwise the first of V1. The
        // other differing columns are folded onto q with right_cx, and with right_cz for V1 when
        // the pivot comes from V0.
        if (!V0.empty()) {
            q = V0[0];
            for (std::size_t i = 1; i < V0.size(); ++i) right_cx(q, V0[i]);
            for (std::size_t i : V1) right_cz(q, i);
        } else {
            q = V1[0];
            for (std::size_t i = 1; i < V1.size(); ++i) right_cx(V1[i], q);
        }
        // q is a differing position, so taking u when t[q] is 1 and t otherwise gives an s with a
        // 0 at q.
        const bool y = t[q];
        s = y ? u : t;
        // v[q] is saved here because cases 0, 4 and 2/6 flip or set it before the branch finishes.
        const bool vq = v[q];
        auto add = [&](int k) { phase = (phase + k) % 8; };
        switch (delta) {
            case 0: s[q] = 0; v[q] ^= 1; break;
            case 4: s[q] = 1; v[q] ^= 1; if (y) sign_flip(); break;
            case 2:
                if (vq) { add(1); s[q] = !y; right_s(q); }
                else { s[q] = y; v[q] = 1; right_s(q); if (y) add(2); }
                break;
            case 6:
                if (vq) { add(7); s[q] = y; right_s(q); }
                else { s[q] = !y; v[q] = 1; right_s(q); if (y) add(6); }
                break;
            // An odd delta or one above 7 cannot come from a valid gamma, and is thrown on.
            default: throw std::logic_error("invalid delta");
        }
    }

    void apply(const vostrel::chform::circuit::CliffordGate& g) {
        using K = vostrel::chform::circuit::CliffordGate::Kind;
        switch (g.kind) {
            case K::H: return left_h(g.q0);
            case K::X: return left_x(g.q0);
            // Y is built as Z's gamma flip, then X, then two eighth turns. From |0> this gives
            // gamma 4, s 1 and phase 6, as GateFields expects.
            case K::Y: gamma[g.q0] ^= 4; left_x(g.q0); phase = (phase + 2) % 8; return;
            case K::Z: gamma[g.q0] ^= 4; return;
            case K::S: return left_s(g.q0);
            case K::Sdg: return left_sdg(g.q0);
            // Both square-root gates are built from three one-step Hadamard and S multiplications.
            case K::SqrtX: left_h(g.q0); left_s(g.q0); left_h(g.q0); return;
            case K::SqrtXdg: left_h(g.q0); left_sdg(g.q0); left_h(g.q0); return;
            case K::CX: return left_cx(g.q0, g.q1);
            case K::CZ: return left_cz(g.q0, g.q1);
            // Swap as three CX in alternating direction.
            case K::Swap: left_cx(g.q0, g.q1); left_cx(g.q1, g.q0); left_cx(g.q0, g.q1); return;
        }
    }

    // Projection of a qubit known to be in superposition.
    void project_superposed(std::size_t q, bool outcome) {
        // u is s with row G of q added where v is set. The outcome is folded into delta as 4 or 0,
        // together with alpha.
        Bits u(n);
        std::uint8_t alpha = 0;
        for (std::size_t j = 0; j < n; ++j) {
            u[j] = s[j] ^ (G[q][j] & v[j]);
            alpha ^= G[q][j] & !v[j] & s[j];
        }
        resolve(Bits(s), u, (outcome ^ alpha) ? 4 : 0);
    }

    // Removal of a qubit that is certain to be 0, step by step.
    void discard(std::size_t q) {
        // When column q has v or s set, the code first finds another column j with both clear and
        // swaps it into q. If no such column exists, it XORs together two columns with v clear and
        // s set, which leaves a cleared one; if that cleared column is q itself, no swap is
        // needed.
        if (v[q] || s[q]) {
            std::size_t j = 0;
            while (j < n && (j == q || v[j] || s[j])) ++j;
            bool swap = true;
            if (j == n) {
                std::size_t k = 0;
                while (k < n && (v[k] || !s[k])) ++k;
                j = k + 1;
                while (j < n && (v[j] || !s[j])) ++j;
                if (k == n || j == n) throw std::logic_error("no partner");
                right_cx(k, j);
                s[j] = 0;
                swap = j != q;
            }
            if (swap) {
                right_cx(j, q);
                right_cx(q, j);
                right_cx(j, q);
                // The three right_cx calls swap columns j and q of the matrices; v and s are
                // swapped by hand to match.
                std::swap(v[q], v[j]);
                std::swap(s[q], s[j]);
            }
        }
        // Makes G[q][q] 1 by adding the first other column whose bit is set in row G of q.
        if (!G[q][q]) {
            std::size_t i = 0;
            while (i < n && (i == q || !G[q][i])) ++i;
            right_cx(q, i);
        }
        for (std::size_t l = 0; l < n; ++l)
            if (l != q && G[q][l] && v[l]) throw std::logic_error("superposition");
        // Each left_cx(q, l) XORs row G of q, which has G[q][q]=1, into row l, clearing G[l][q].
        for (std::size_t l = 0; l < n; ++l)
            if (l != q && G[l][q]) left_cx(q, l);
        // Each right_cx(l, q) adds column q to column l; only row q has a 1 there now, so the pass
        // clears row G of q outside the diagonal.
        for (std::size_t l = 0; l < n; ++l)
            if (l != q && G[q][l]) right_cx(l, q);
        // Erases row q and column q from each matrix and entry q from gamma, v and s; the phase is
        // left unchanged.
        auto drop = [q](Bits& b) { b.erase(b.begin() + static_cast<std::ptrdiff_t>(q)); };
        for (Rows* m : {&G, &F, &M}) {
            m->erase(m->begin() + static_cast<std::ptrdiff_t>(q));
            for (Bits& row : *m) drop(row);
        }
        drop(gamma);
        drop(v);
        drop(s);
        --n;
    }
};

}  // namespace chform_test
