// Creation of CH forms: the all-zero state, the global phase, and the state a
// Clifford circuit prepares from it.

#include <cmath>

#include <string>

#include "chform/form/stabilizer_ch_form.hpp"
#include "memory.hpp"
#include "panic.hpp"

namespace vostrel::chform {

namespace {

// Stops before allocating a form whose three bit matrices the memory still
// available cannot hold (computed in doubles: n * n may not fit a word).
void ensure_form_fits(std::size_t num_qubits) {
    memory::ensure_fits(StabilizerCHForm::storage_bytes(num_qubits),
                        [&] { return "Cannot hold a CH form of " + std::to_string(num_qubits) + " qubits"; });
}

}  // namespace

double StabilizerCHForm::storage_bytes(std::size_t num_qubits) {
    const double n = static_cast<double>(num_qubits);
    const double words = std::ceil(n / 64.0);
    return 3.0 * n * words * 8.0 + 2.0 * words * 8.0 + n;
}

std::expected<StabilizerCHForm, Error> StabilizerCHForm::create(std::size_t num_qubits) {
    if (num_qubits == 0) return std::unexpected(Error::invalid_num_qubits(0));
    ensure_form_fits(num_qubits);
    StabilizerCHForm form;
    form.mat_g = BitMatrix::identity(num_qubits);
    form.mat_f = BitMatrix::identity(num_qubits);
    form.mat_m = BitMatrix(num_qubits);
    form.gamma.assign(num_qubits, 0);
    form.vec_v = BitVector(num_qubits);
    form.vec_s = BitVector(num_qubits);
    form.num_qubits = num_qubits;
    form.omega = Complex(1.0, 0.0);
    form.phase_factor = 0;
    return form;
}

void StabilizerCHForm::set_omega(Complex w) {
    double d = std::fabs((w.real() * w.real() + w.imag() * w.imag()) - 1.0);
    if (d > 1e-8) panic("Global phase must be a unit complex number.");
    omega = w;
}

std::expected<StabilizerCHForm, Error> StabilizerCHForm::from_clifford_circuit(
    const circuit::CliffordCircuit& circuit) {
    auto form = create(circuit.num_qubits);
    if (!form) return form;
    for (const auto& gate : circuit.gates) {
        auto applied = form->apply_gate(gate);
        if (!applied) return std::unexpected(std::move(applied.error()));
    }
    return form;
}

}  // namespace vostrel::chform
