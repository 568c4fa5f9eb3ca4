// The front end's low-pass, filtered only where a sample is handed on with
// the taps turned by the mixer's step, against the mixer and the three
// running sums it stands for, retuned or not.
#include "modem/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

#include "modem/nco.h"

namespace {

using modem::FrontEnd;
using modem::ModemSettings;
using cfloat = std::complex<float>;

// Retuned to retunes[k] from the sink of decimated sample k.
std::vector<cfloat> run(FrontEnd& fe, const std::vector<float>& in, const std::vector<size_t>& blocks,
                        const std::map<size_t, double>& retunes = {}) {
  std::vector<cfloat> out;
  size_t at = 0;
  for (size_t i = 0; at < in.size(); ++i) {
    const size_t n = std::min({blocks[i % blocks.size()], in.size() - at, FrontEnd::kBlock});
    fe.process(in.data() + at, n, [&](cfloat z, size_t) {
      out.push_back(z);
      if (auto r = retunes.find(out.size() - 1); r != retunes.end()) fe.tune(r->second);
    });
    at += n;
  }
  return out;
}

// The mixer (the phase turning from each sample to the next by the step
// tuned when the decimated sample before it was handed on) and three running
// sums of the decimation length, directly.
std::vector<cfloat> reference(const std::vector<float>& in, int rate, double centre_hz, int d,
                              const std::map<size_t, double>& retunes = {}) {
  uint32_t step = modem::phase_step(centre_hz, rate), phase = 0;
  std::vector<std::complex<double>> mixed(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const double angle = 2.0 * M_PI * phase / 4294967296.0;
    mixed[i] = static_cast<double>(in[i]) * std::polar(1.0, -angle);
    phase += step;
    if ((i + 1) % d == 0)
      if (auto r = retunes.find(i / d); r != retunes.end()) step = modem::phase_step(r->second, rate);
  }
  std::vector<std::complex<double>> sums = mixed;
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<std::complex<double>> next(sums.size());
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < sums.size(); ++i) {
      acc += sums[i];
      if (i >= static_cast<size_t>(d)) acc -= sums[i - d];
      next[i] = acc / static_cast<double>(d);
    }
    sums = next;
  }
  std::vector<cfloat> out;
  for (size_t i = d - 1; i < sums.size(); i += d) out.emplace_back(sums[i]);
  return out;
}

TEST(FrontEnd, TheThreeRunningSumsOfTheMixedInputHoweverItIsCutAndRetuned) {
  for (int rate : {8000, 11025, 16000, 48000}) {
    const ModemSettings s{rate};
    std::mt19937 rng(rate);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> in(static_cast<size_t>(rate) / 2);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = 0.5f * std::sin(static_cast<float>(2.0 * M_PI * 2125.0 * i / rate)) + 0.3f * u(rng);
    const double centre = s.lower_hz() + s.shift_hz / 2.0;
    // Retuned once, twice within a filter's length, and at every decimated
    // sample for a while.
    const std::map<size_t, std::map<size_t, double>> schedules = {
        {0, {}},
        {1, {{40, centre + 10.0}}},
        {2, {{100, centre - 30.0}, {101, centre + 7.5}, {103, centre - 60.0}}},
        {3, {{200, centre + 1.0}, {201, centre + 2.0}, {202, centre + 3.0}, {203, centre + 4.0}, {204, centre + 5.0}}},
    };
    for (const auto& [name, retunes] : schedules) {
      FrontEnd whole(s), pieces(s);
      whole.tune(centre);
      pieces.tune(centre);
      const auto a = run(whole, in, {FrontEnd::kBlock}, retunes);
      const auto b = run(pieces, in, {1, 7, 333, 1024, 2}, retunes);
      const auto want = reference(in, rate, centre, whole.decimation(), retunes);
      ASSERT_EQ(a.size(), want.size()) << rate;
      ASSERT_EQ(b.size(), want.size()) << rate;
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_LT(std::abs(a[i] - want[i]), 2e-6f) << rate << " Hz, schedule " << name << ", output " << i;
        ASSERT_EQ(a[i], b[i]) << rate << " Hz, schedule " << name << ", output " << i;
      }
    }
  }
}

TEST(FrontEnd, AWildSampleLeavesNothingBehindOnceThroughTheFilter) {
  // Sums carried from one output to the next in floating point would keep
  // what a NaN or a sample far beyond full scale left in them for good.
  for (float wild : {NAN, 1e30f, -1e30f, 5000.0f}) {
    const ModemSettings s{8000};
    FrontEnd fe(s);
    fe.tune(2210.0);
    std::vector<float> in(4000, 0.0f);
    in[100] = wild;
    const auto out = run(fe, in, {FrontEnd::kBlock});
    const size_t past = (100 + 3 * fe.decimation()) / fe.decimation() + 1;
    for (size_t i = past; i < out.size(); ++i) EXPECT_EQ(out[i], cfloat{}) << wild << ", output " << i;
  }
}

}  // namespace
