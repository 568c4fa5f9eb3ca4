#include "modem/fft.h"

#include <cmath>
#include <utility>

namespace modem {

Fft::Fft(int size) : size_(size) {
  twiddle_re_.resize(size / 2);
  twiddle_im_.resize(size / 2);
  for (int i = 0; i < size / 2; ++i) {
    twiddle_re_[i] = static_cast<float>(std::cos(-2.0 * M_PI * i / size));
    twiddle_im_[i] = static_cast<float>(std::sin(-2.0 * M_PI * i / size));
  }
}

void Fft::transform(float* re, float* im) const {
  const int n = size_;
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len / 2, step = n / len;
    for (int i = 0; i < n; i += len) {
      for (int j = 0; j < half; ++j) {
        const float wr = twiddle_re_[j * step], wi = twiddle_im_[j * step];
        const int a = i + j, b = a + half;
        const float tr = re[b] * wr - im[b] * wi;
        const float ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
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
