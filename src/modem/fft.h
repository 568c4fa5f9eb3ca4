// A radix-2 FFT in place on split real and imaginary parts, for the
// receiver's spectra: the frequency tracking and the tuning aid.  Its tables
// are made by the constructor; transform() allocates nothing.
#pragma once

#include <utility>
#include <vector>

namespace modem {

class Fft {
 public:
  explicit Fft(int size);   // a power of two, 2 or more

  int size() const { return size_; }
  // The forward transform (e^-i) of re + i im, each size() long, in place.
  void transform(float* re, float* im) const;

 private:
  int size_;
  // Each stage's twiddles in the order its butterflies take them (the
  // stage of butterflies len apart from len / 2 on): e^(-2 pi i j / len).
  std::vector<float> twiddle_re_, twiddle_im_;
  std::vector<std::pair<int, int>> swaps_;  // the bit-reversed order's
};

// A Hann window of `size` samples; scaled, so that a full-scale sine reads
// 0 dB at its bin.
std::vector<float> hann_window(int size, bool scaled);

}  // namespace modem
