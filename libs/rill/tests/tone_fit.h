// Measuring a tone in converted PCM, for the tests of the converter and of what plays through
// it (the output library's PCM devices, the decoder's measuring stream).
#ifndef LIBS_RILL_TESTS_TONE_FIT_H_
#define LIBS_RILL_TESTS_TONE_FIT_H_

#include <cmath>
#include <complex>
#include <cstddef>

namespace rill_test {

struct ToneFit {
  double amplitude;  // of the sine
  double residual;   // RMS of what is left once it is taken away
};

// Fits a sine of `freq` to the n samples x[0], x[stride], x[2 * stride], ... at `rate`, by
// correlation (least squares when n spans whole periods).
inline ToneFit FitTone(const double* x, size_t n, double freq, double rate, size_t stride = 1) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < n; ++i)
    acc += x[i * stride] * std::polar(1.0, -2 * M_PI * freq * i / rate);
  acc *= 2.0 / n;
  double res = 0;
  for (size_t i = 0; i < n; ++i) {
    const double left =
        x[i * stride] - std::abs(acc) * std::cos(2 * M_PI * freq * i / rate + std::arg(acc));
    res += left * left;
  }
  return {std::abs(acc), std::sqrt(res / n)};
}

}  // namespace rill_test

#endif  // LIBS_RILL_TESTS_TONE_FIT_H_
