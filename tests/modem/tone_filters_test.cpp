// The tone filters handing on every step-th sample.
#include "modem/tone_filters.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace {

using cfloat = std::complex<float>;

TEST(ToneFilters, EveryStepthSampleIsTheWholeBitsSum) {
  // Handing on fewer samples must not shorten the sums: each output is the
  // correlation over the whole last bit, as at every sample.
  constexpr int kBit = 22;
  std::mt19937 rng(5);
  std::normal_distribution<float> g(0.0f, 0.1f);
  std::vector<cfloat> z(700);
  for (auto& v : z) v = {g(rng), g(rng)};
  modem::ToneFilters every(170.0, 1000.0, kBit, 1), second(170.0, 1000.0, kBit, 2);
  for (size_t i = 0; i < z.size(); ++i) {
    cfloat lo, up, lo2, up2;
    ASSERT_TRUE(every.push(z[i], lo, up));
    const bool out = second.push(z[i], lo2, up2);
    ASSERT_EQ(out, i % 2 == 1) << i;
    if (out) {
      EXPECT_EQ(lo2, lo) << i;
      EXPECT_EQ(up2, up) << i;
    }
  }
}

}  // namespace
