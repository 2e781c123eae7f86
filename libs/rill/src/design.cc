#include "libs/rill/src/design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace rill {
namespace {

// The zeroth-order modified Bessel function of the first kind, by its power series (converges
// quickly for the arguments a window needs, below 20).
double BesselI0(double x) {
  double sum = 1, term = 1;
  const double q = x * x / 4;
  for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The Kaiser window of `n` points before its scaling to 1 at the centre: I0(beta * sqrt(1 - r^2))
// for r from -1 to 1.
std::vector<double> KaiserShape(int n, double beta) {
  std::vector<double> w(static_cast<size_t>(n));
  const double m = (n - 1) / 2.0;
  for (int i = 0; i < n; ++i) {
    const double x = i - m;
    const double r = m > 0 ? x / m : 0;
    w[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r)));
  }
  return w;
}

}  // namespace

double KaiserBeta(double a) {
  if (a > 50) return 0.1102 * (a - 8.7);
  if (a >= 21) return 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21);
  return 0;
}

int KaiserTaps(double atten_db, double transition) {
  const int n =
      static_cast<int>(std::ceil((atten_db - 7.95) / (2.285 * 2 * M_PI * transition))) + 1;
  return n | 1;
}

std::vector<double> KaiserWindow(int n, double beta) {
  std::vector<double> w = KaiserShape(n, beta);
  const double i0_beta = BesselI0(beta);
  for (double& v : w) v /= i0_beta;
  return w;
}

std::vector<double> KaiserLowPass(int taps, double cutoff, double beta) {
  std::vector<double> h = KaiserShape(taps, beta);
  const double m = (taps - 1) / 2.0;
  const double i0_beta = BesselI0(beta);
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    const double x = i - m;
    const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * x) / (M_PI * x);
    h[i] = sinc * h[i] / i0_beta;
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  return h;
}

std::vector<double> HalfBand(double pass, double atten_db) {
  int taps = KaiserTaps(atten_db, 0.5 - 2 * pass);
  while (taps % 4 != 3) taps += 2;
  std::vector<double> h = KaiserLowPass(taps, 0.25, KaiserBeta(atten_db));
  // The windowed sinc is zero at even distances from the centre up to rounding; make it exact,
  // so the filters skip those taps. The centre is 1/2 and the odd taps sum to 1/2, so that each
  // of the two phases passes DC with a gain of exactly 1/2: an interpolator built from it turns
  // a constant into the same constant, and a decimator keeps full scale at full scale.
  const int centre = taps / 2;
  double odd_sum = 0;
  for (int i = 0; i < taps; ++i) {
    if (i != centre && (i - centre) % 2 == 0) h[i] = 0;
    if (i != centre) odd_sum += h[i];
  }
  for (double& v : h) v *= 0.5 / odd_sum;
  h[centre] = 0.5;
  return h;
}

std::vector<double> Boxcars(int length, int order) {
  std::vector<double> h = {1.0};
  for (int o = 0; o < order; ++o) {
    std::vector<double> next(h.size() + static_cast<size_t>(length) - 1, 0.0);
    for (size_t i = 0; i < h.size(); ++i)
      for (int j = 0; j < length; ++j) next[i + static_cast<size_t>(j)] += h[i];
    h = std::move(next);
  }
  const double scale = std::pow(static_cast<double>(length), order);
  for (double& v : h) v /= scale;
  return h;
}

std::vector<double> EqualiserFromGains(int half, const std::vector<double>& freqs,
                                       const std::vector<double>& gains) {
  // C(f) = c0 + 2 sum c_k cos(2 pi k f); minimise sum over the grid of (C(f) g(f) - 1)^2 by the
  // normal equations, solved by Gaussian elimination with partial pivoting.
  const int n = half + 1;
  std::vector<double> a(static_cast<size_t>(n * n), 0.0), b(static_cast<size_t>(n), 0.0);
  std::vector<double> row(static_cast<size_t>(n));
  for (size_t i = 0; i < freqs.size(); ++i) {
    for (int k = 0; k < n; ++k)
      row[k] = (k == 0 ? 1.0 : 2.0 * std::cos(2 * M_PI * k * freqs[i])) * gains[i];
    for (int r = 0; r < n; ++r) {
      b[r] += row[r];
      for (int c = 0; c < n; ++c) a[r * n + c] += row[r] * row[c];
    }
  }
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
    for (int c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      for (int c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> c(static_cast<size_t>(n));
  for (int r = n - 1; r >= 0; --r) {
    double v = b[r];
    for (int k = r + 1; k < n; ++k) v -= a[r * n + k] * c[k];
    c[r] = v / a[r * n + r];
  }
  std::vector<double> h(static_cast<size_t>(2 * half + 1));
  for (int k = 0; k <= half; ++k) h[half + k] = h[half - k] = c[k];
  return h;
}

double Gain(const std::vector<double>& h, double freq) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < h.size(); ++i) acc += h[i] * std::polar(1.0, -2 * M_PI * freq * i);
  return std::abs(acc);
}

}  // namespace rill
