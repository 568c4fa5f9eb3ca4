#include "modem/fft.h"

#include <cmath>
#include <utility>

namespace modem {

Fft::Fft(int size) : size_(size), twiddle_re_(static_cast<size_t>(size)), twiddle_im_(static_cast<size_t>(size)) {
  // The twiddles e^(-2 pi i k / size) that a stage of length len takes at
  // step size / len, laid out one stage after another.
  for (int len = 2; len <= size; len <<= 1) {
    const int half = len / 2, step = size / len;
    for (int j = 0; j < half; ++j) {
      const int k = j * step;
      twiddle_re_[static_cast<size_t>(half + j)] = static_cast<float>(std::cos(-2.0 * M_PI * k / size));
      twiddle_im_[static_cast<size_t>(half + j)] = static_cast<float>(std::sin(-2.0 * M_PI * k / size));
    }
  }
  for (int i = 1, j = 0; i < size; ++i) {
    int bit = size >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) swaps_.emplace_back(i, j);
  }
}

namespace {

// One stage's butterflies: each a pair half apart, in blocks of 2 half.
// Apart from the caller's arrays (no aliasing), so that the compiler can
// take several butterflies at once; each is the same arithmetic.
void butterflies(float* __restrict re, float* __restrict im, const float* __restrict wr_of,
                 const float* __restrict wi_of, int n, int half) {
  for (int i = 0; i < n; i += 2 * half) {
    float* __restrict ra = re + i;
    float* __restrict ia = im + i;
    float* __restrict rb = re + i + half;
    float* __restrict ib = im + i + half;
    for (int j = 0; j < half; ++j) {
      const float wr = wr_of[j], wi = wi_of[j];
      const float tr = rb[j] * wr - ib[j] * wi;
      const float ti = rb[j] * wi + ib[j] * wr;
      rb[j] = ra[j] - tr;
      ib[j] = ia[j] - ti;
      ra[j] += tr;
      ia[j] += ti;
    }
  }
}

}  // namespace

void Fft::transform(float* re, float* im) const {
  const int n = size_;
  for (const auto& [i, j] : swaps_) {
    std::swap(re[i], re[j]);
    std::swap(im[i], im[j]);
  }
  for (int half = 1; half < n; half <<= 1)
    butterflies(re, im, twiddle_re_.data() + half, twiddle_im_.data() + half, n, half);
}

std::vector<float> hann_window(int size, bool scaled) {
  std::vector<float> window(static_cast<size_t>(size));
  double sum = 0.0;
  for (int i = 0; i < size; ++i) {
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / size));
    sum += window[i];
  }
  if (scaled)
    for (float& w : window) w = static_cast<float>(w * 2.0 / sum);
  return window;
}

}  // namespace modem
