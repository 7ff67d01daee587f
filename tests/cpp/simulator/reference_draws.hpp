#pragma once
// Recorded values of the reference random stream that seeded measurement and
// sampling must reproduce bit for bit: the 12-round ChaCha generator of
// rand_chacha 0.3.1 keyed by the 32 little-endian bytes of the seed (stream 0),
// its uniform doubles (top 53 bits of a 64-bit draw times 2^-53), and the
// binomial sampler of rand_distr 0.4.3 drawing from that one generator.

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vostrel::test::state_support {

// Seeds 0..29 of the reference stream: the first 2 + seed % 4 uniform doubles of each.
inline const std::map<std::uint64_t, std::vector<double>> kReferenceDoubles = {
    {0, {3.28023256598139801e-1, 8.34032438479703209e-1}},
    {1, {9.63628194609036370e-1, 3.76304271490572884e-2, 6.00177385272648856e-2}},
    {2, {9.03899501403257144e-1, 7.80104699243450495e-1, 7.81218521531280574e-2, 5.93934345071036263e-1}},
    {3,
     {5.24900817301015454e-1, 5.99522414802459491e-1, 7.06397788937656701e-1, 3.16795049931876238e-1,
      2.74398184769159559e-1}},
    {4, {5.04681800787404988e-1, 5.19522404696794449e-1}},
    {5, {7.10549644723553753e-1, 3.63593627362650440e-1, 7.74543841921432441e-1}},
    {6, {5.92835234601702066e-1, 5.32685006084887780e-1, 9.38078729463517336e-1, 6.03309928667867812e-2}},
    {7,
     {8.28075091678243558e-1, 9.20368214063495782e-1, 5.57106492160553968e-2, 5.33499856485803003e-1,
      6.85436041899989412e-1}},
    {8, {5.04802029751197923e-2, 9.80534234119355697e-1}},
    {9, {7.86986550467035362e-1, 5.31436700341081369e-2, 8.19139705796988693e-1}},
    {10, {4.15441245233564516e-1, 8.92847612359167098e-1, 7.06647642972008661e-1, 5.40729597202303180e-1}},
    {11,
     {6.25353996691539349e-1, 5.53594808362853574e-1, 6.21065216383448027e-1, 9.05599871351627450e-1,
      2.81650240182949596e-1}},
    {12, {6.58731080917865919e-1, 3.35219377469695545e-1}},
    {13, {3.41746963152849692e-1, 6.46997825487501954e-2, 2.42681057651466636e-1}},
    {14, {4.22415774926290122e-1, 2.65035764604385937e-1, 5.07439848866386711e-1, 4.48341544940418335e-1}},
    {15,
     {9.31298741937329644e-1, 3.48395548672162381e-1, 1.54429950433433438e-1, 6.36452738070091395e-1,
      6.36864740109741811e-1}},
    {16, {2.35028914048225235e-1, 2.57593127003559075e-1}},
    {17, {3.53957305320880433e-1, 5.44989811728158080e-1, 4.92957525692656717e-1}},
    {18, {6.46538906841422678e-1, 1.00830325676748989e-1, 1.70276298748175403e-1, 9.96540422409033178e-1}},
    {19,
     {6.44715232737515298e-1, 9.89750707926972950e-2, 1.85393572227790848e-1, 4.41881152157106438e-1,
      8.45108035301622262e-1}},
    {20, {6.79004309840144482e-1, 3.33669191900493156e-1}},
    {21, {3.77665255285099866e-1, 8.46259803408405675e-1, 9.16873967177519122e-1}},
    {22, {7.05055790525407233e-1, 6.72990142325440521e-1, 8.91973607882949882e-1, 2.92507509136463062e-1}},
    {23,
     {2.33565065224217716e-1, 2.45466353005842075e-2, 4.35778660826355968e-1, 9.49649079176828614e-4,
      4.22086468279551319e-1}},
    {24, {7.47898961855100297e-1, 9.97676815132357508e-1}},
    {25, {7.84779485648454678e-2, 1.51854989257815820e-1, 2.53222623657749502e-2}},
    {26, {7.65948829807529430e-1, 8.84967195249309224e-1, 9.83515278830189188e-1, 9.55897649851834896e-1}},
    {27,
     {8.12334786191742153e-1, 7.14398817014450849e-1, 5.12843489458406743e-1, 8.22175424960395751e-1,
      5.46337664769712239e-1}},
    {28, {5.00753749240877566e-2, 4.84376918942502566e-1}},
    {29, {1.84581129407525468e-1, 6.88311175912810214e-1, 4.76034159484949093e-1}},
};

// The first `count` uniform doubles of `seed` in the table above.
inline std::vector<double> reference_doubles(std::uint64_t seed, std::size_t count) {
    const auto found = kReferenceDoubles.find(seed);
    if (found == kReferenceDoubles.end() || found->second.size() < count) {
        throw std::runtime_error("no " + std::to_string(count) + " recorded doubles for seed " + std::to_string(seed));
    }
    return {found->second.begin(), found->second.begin() + static_cast<std::ptrdiff_t>(count)};
}

// One binomial draw: the trials and probability requested, and the count drawn.
struct BinomialDraw {
    std::uint64_t trials;
    double p;
    std::uint64_t count;
};

// Seeds 1..8 of the reference stream: the binomial draws, in order, that the
// sampling recursion requests from one generator for the compiled states of
// StateSample.SeededCountsOfCompiledStatesFollowTheReferenceDraws (each p is
// the split probability of those states, exact to the bit in 17 digits).
// Seeds 2, 5 and 8 split with certainty only and draw nothing.
inline const std::map<std::uint64_t, std::vector<BinomialDraw>> kSamplingTranscripts = {
    {1, {{50, 0.50000000000000011, 24}, {24, 0.5, 16}, {26, 0.5, 14}}},
    {2, {}},
    {3, {{50, 0.5, 28}, {28, 0.5, 15}, {15, 0.5, 7}, {13, 0.5, 5}, {22, 0.5, 12}, {12, 0.5, 8}, {10, 0.5, 5}}},
    {4,
     {{100000, 0.50000000000000011, 49949}, {49949, 0.24999999999999978, 12554},
      {50051, 0.75000000000000011, 37633}}},
    {5, {}},
    {6,
     {{100000, 0.5, 50087}, {50087, 0.49999999999999972, 25241}, {25241, 0.5, 12581},
      {24846, 0.49999999999999994, 12412}, {49913, 0.49999999999999972, 24917}, {24917, 0.5, 12580},
      {24996, 0.49999999999999994, 12445}}},
    {7, {{50, 0.5, 19}, {19, 0.49999999999999983, 6}, {31, 0.5, 19}}},
    {8, {}},
};

}  // namespace vostrel::test::state_support
