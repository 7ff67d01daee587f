// Forms and random draws too large for the memory still available are refused
// before anything is allocated, with a report that names the qubit count.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chform/circuit/clifford_circuit.hpp"
#include "form_support.hpp"

namespace chform_test {

TEST(MemoryLimits, HugeFormsAndDrawsAreRefusedBeforeAllocation) {
    // 10^7 qubits: three bit matrices of about 12.5 TB each.
    EXPECT_EQ(panic_message([] { (void)StabilizerCHForm::create(10'000'000); }).rfind(
                  "Cannot hold a CH form of 10000000 qubits: it needs about ", 0),
              0u);
    EXPECT_EQ(panic_message([] {
                  (void)vostrel::chform::circuit::CliffordCircuit::random_clifford(10'000'000, std::nullopt);
              }).rfind("Cannot draw a random Clifford circuit of 10000000 qubits: it needs about ", 0),
              0u);
    // Ordinary sizes are untouched by the check.
    auto form = StabilizerCHForm::create(3);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->num_qubits, 3u);
}

}  // namespace chform_test
