// The FFT against the transform's definition, summed directly.
#include "modem/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

TEST(Fft, IsTheDiscreteTransformAtEverySize) {
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss;
  for (int n : {2, 4, 8, 16, 32, 256, 1024}) {
    std::vector<float> re(n), im(n);
    for (int i = 0; i < n; ++i) re[i] = gauss(rng), im[i] = gauss(rng);
    std::vector<std::complex<double>> want(n);
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) want[k] += std::complex<double>(re[i], im[i]) * std::polar(1.0, -2.0 * M_PI * k * i / n);
    modem::Fft(n).transform(re.data(), im.data());
    // Rounding grows with the stages; the values themselves as sqrt(n).
    const double tolerance = 1e-5 * std::sqrt(n) * std::log2(n);
    for (int k = 0; k < n; ++k) ASSERT_LT(std::abs(std::complex<double>(re[k], im[k]) - want[k]), tolerance) << n << " points, bin " << k;
  }
}

}  // namespace
