// Filter design for the DSD-to-PCM converter: Kaiser-windowed sinc low-pass filters, computed
// in double precision when a converter is made (a few thousand taps in all, well under a
// millisecond), so the tables need no generator of their own and follow the rates exactly.
// Pure functions; any thread.
#ifndef LIBS_RILL_SRC_DESIGN_H_
#define LIBS_RILL_SRC_DESIGN_H_

#include <vector>

namespace rill {

// The Kaiser window's shape parameter for a stop-band attenuation of `atten_db`.
double KaiserBeta(double atten_db);

// Taps (odd) a Kaiser-windowed low-pass needs for `atten_db` with a transition band
// `transition` wide, as a fraction of the sample rate.
int KaiserTaps(double atten_db, double transition);

// The Kaiser window of `n` points with shape `beta`, 1 at its centre.
std::vector<double> KaiserWindow(int n, double beta);

// A linear-phase low-pass of `taps` coefficients with its half-gain point at `cutoff` (a
// fraction of the sample rate), windowed by Kaiser(beta) and scaled to a gain of exactly 1 at DC.
std::vector<double> KaiserLowPass(int taps, double cutoff, double beta);

// A half-band low-pass (cut-off at a quarter of the rate) passing [0, pass] and stopping from
// rate / 2 - pass with `atten_db` (pass as a fraction of the rate, below 0.25). Every second tap
// besides the centre is exactly zero, the centre is exactly 1/2 and the others sum to 1/2; the
// length is 4k + 3, so the outermost taps are not zero.
std::vector<double> HalfBand(double pass, double atten_db);

// A boxcar of `length` taps convolved with itself `order` times (a cascaded integrator-comb
// response), scaled to a gain of 1 at DC: zeros at every multiple of rate / length.
std::vector<double> Boxcars(int length, int order);

// A short linear-phase filter of 2 * half + 1 taps whose gain times `gain_of(f)` is as close to
// 1 as least squares can make it over [0, pass] (fractions of the rate): it undoes the gentle
// droop of an earlier stage.
template <typename F>
std::vector<double> Equaliser(int half, double pass, F gain_of);

// The magnitude of `h` at `freq` (a fraction of its rate).
double Gain(const std::vector<double>& h, double freq);

std::vector<double> EqualiserFromGains(int half, const std::vector<double>& freqs,
                                       const std::vector<double>& gains);

template <typename F>
std::vector<double> Equaliser(int half, double pass, F gain_of) {
  std::vector<double> freqs, gains;
  for (int i = 0; i <= 400; ++i) {
    freqs.push_back(pass * i / 400);
    gains.push_back(gain_of(freqs.back()));
  }
  return EqualiserFromGains(half, freqs, gains);
}

}  // namespace rill

#endif  // LIBS_RILL_SRC_DESIGN_H_
