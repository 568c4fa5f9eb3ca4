// The front end's low-pass, built as a cascaded integrator-comb in wrapping
// integers, against the three running sums it stands for.
#include "modem/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "modem/nco.h"

namespace {

using modem::FrontEnd;
using modem::ModemSettings;
using cfloat = std::complex<float>;

// Feeds the input through one front end in blocks whose sizes repeat in turn, each capped by what
// is left and by kBlock. The filter's state lives in fe between calls, so the pieces form one
// stream. The list must hold a size above zero, or the loop cannot advance.
std::vector<cfloat> run(FrontEnd& fe, const std::vector<float>& in, const std::vector<size_t>& blocks) {
  std::vector<cfloat> out;
  size_t at = 0;
  for (size_t i = 0; at < in.size(); ++i) {
    const size_t n = std::min({blocks[i % blocks.size()], in.size() - at, FrontEnd::kBlock});
    fe.process(in.data() + at, n, [&](cfloat z, size_t) { out.push_back(z); });
    at += n;
  }
  return out;
}

// The same mixer and three running sums of the decimation length, directly.
std::vector<cfloat> reference(const std::vector<float>& in, int rate, double centre_hz, int d) {
  const modem::SineTable& sine = modem::SineTable::get();
  const uint32_t step = modem::phase_step(centre_hz, rate);
  std::vector<std::complex<double>> mixed(in.size());
  // The phase is unsigned, so its overflow wraps instead of being undefined.
  uint32_t phase = 0;
  for (size_t i = 0; i < in.size(); ++i, phase += step)
    mixed[i] = {static_cast<double>(in[i]) * sine.cos_nearest(phase), -static_cast<double>(in[i]) * sine.sin_nearest(phase)};
  std::vector<std::complex<double>> sums = mixed;
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<std::complex<double>> next(sums.size());
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < sums.size(); ++i) {
      acc += sums[i];
      // Once d values are in, the one leaving the window is taken off: with d = 8, at i = 8 the
      // sum drops value 0 and holds 1 to 8. Earlier sums count the missing values as zero.
      if (i >= static_cast<size_t>(d)) acc -= sums[i - d];
      next[i] = acc / static_cast<double>(d);
    }
    sums = next;
  }
  std::vector<cfloat> out;
  // One output for each full group of d inputs, taken at its last sample; an unfinished group at
  // the end gives none.
  for (size_t i = d - 1; i < sums.size(); i += d) out.emplace_back(sums[i]);
  return out;
}

TEST(FrontEnd, IntegratorCombIsTheThreeRunningSumsHoweverTheInputIsCut) {
  for (int rate : {8000, 11025, 48000}) {
    const ModemSettings s{rate};
    std::mt19937 rng(rate);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> in(static_cast<size_t>(rate) / 2);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = 0.5f * std::sin(static_cast<float>(2.0 * M_PI * 2125.0 * i / rate)) + 0.3f * u(rng);
    const double centre = s.lower_hz() + s.shift_hz / 2.0;
    FrontEnd whole(s), pieces(s);
    whole.tune(centre);
    pieces.tune(centre);
    const auto a = run(whole, in, {FrontEnd::kBlock});
    // These sizes put block ends at varying places within a decimation group.
    const auto b = run(pieces, in, {1, 7, 333, 1024, 2});
    const auto want = reference(in, rate, centre, whole.decimation());
    ASSERT_EQ(a.size(), want.size()) << rate;
    ASSERT_EQ(b.size(), want.size()) << rate;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_LT(std::abs(a[i] - want[i]), 1e-5f) << rate << " Hz, output " << i;
      // The cuts must agree exactly, while the floating-point reference is only matched within a
      // tolerance.
      EXPECT_EQ(a[i], b[i]) << rate << " Hz, output " << i;
    }
  }
}

TEST(FrontEnd, AWildSampleLeavesNothingBehindOnceThroughTheFilter) {
  // Sums at the input rate in floating point would keep what a NaN or a
  // sample far beyond full scale left in them for good.
  for (float wild : {NAN, 1e30f, -1e30f, 5000.0f}) {
    const ModemSettings s{8000};
    FrontEnd fe(s);
    fe.tune(2210.0);
    std::vector<float> in(4000, 0.0f);
    in[100] = wild;
    const auto out = run(fe, in, {FrontEnd::kBlock});
    // Three windows of d samples reach 3(d - 1) samples past the wild one. With d = 8 that is
    // input 121; past is 16, whose output falls at input 135. A NaN left over would fail the
    // comparison too.
    const size_t past = (100 + 3 * fe.decimation()) / fe.decimation() + 1;
    for (size_t i = past; i < out.size(); ++i) EXPECT_EQ(out[i], cfloat{}) << wild << ", output " << i;
  }
}

}  // namespace
