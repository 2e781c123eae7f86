// Every format is a fixed permutation of one frame's input bytes, plus the DoP marker and the
// zero pad byte of S32_LE. Each format's permutation is a constexpr table; the loop is a
// template over it so the compiler unrolls each frame into plain moves. The native 16- and
// 32-bit words, which the device thread packs at up to 5.6 MB a second, are permuted sixteen
// bytes at a time with one byte shuffle where the processor has it, else on 64-bit words.
#include "libs/fell/src/packing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FELL_X86 1
#endif

namespace fell {
namespace {

constexpr uint8_t kM = 0xFE;  // the DoP marker of this frame
constexpr uint8_t kZ = 0xFF;  // a zero pad byte

// Input frame: L0 R0 L1 R1 ... (index 2k is left byte k, 2k+1 right byte k; k = time order).
template <size_t N>
using Perm = std::array<uint8_t, N>;
constexpr Perm<4> kU16Be = {0, 2, 1, 3};  // each channel's word in time order
constexpr Perm<4> kU16Le = {2, 0, 3, 1};  // ... with its bytes reversed
constexpr Perm<8> kU32Be = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr Perm<8> kU32Le = {6, 4, 2, 0, 7, 5, 3, 1};
// DoP sample = marker, older byte, newer byte (bits 23..0), little-endian in memory.
constexpr Perm<6> kDop24 = {2, 0, kM, 3, 1, kM};
constexpr Perm<8> kDop32 = {kZ, 2, 0, kM, kZ, 3, 1, kM};

template <size_t InBytes, size_t N, const Perm<N>& P, bool kDop>
size_t PackWith(std::span<const uint8_t> in, std::span<uint8_t> out, DopPhase& phase) {
  size_t frames = in.size() / InBytes;
  if (out.size() / N < frames) frames = out.size() / N;
  const uint8_t* s = in.data();
  uint8_t* d = out.data();
  uint8_t marker = phase.next_marker;
  for (size_t i = 0; i < frames; ++i, s += InBytes, d += N) {
    for (size_t j = 0; j < N; ++j) {
      const uint8_t p = P[j];
      d[j] = p == kM ? marker : p == kZ ? uint8_t{0} : s[p];
    }
    if constexpr (kDop) marker = marker == kDopMarkerA ? kDopMarkerB : kDopMarkerA;
  }
  if constexpr (kDop) phase.next_marker = marker;
  return frames;
}

// The native DSD words on 64-bit words: eight input bytes (one 32-bit frame, two 16-bit ones)
// permuted with a few shifts and masks instead of eight byte moves, several times faster (at
// DSD512 the device thread packs 5.6 MB a second). Byte k of a word is memory byte k.
uint64_t SwapBytes1And2(uint64_t x) {  // and 5 and 6
  const uint64_t t = (x ^ (x >> 8)) & 0x0000FF000000FF00ull;
  return x ^ t ^ (t << 8);
}
uint64_t SwapBytePairs1And2(uint64_t x) {  // bytes 2-3 with 4-5
  const uint64_t t = (x ^ (x >> 16)) & 0x00000000FFFF0000ull;
  return x ^ t ^ (t << 16);
}
uint64_t SwapWithinPairs(uint64_t x) {  // bytes 0 and 1, 2 and 3, ...
  return ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
}

#ifdef FELL_X86
// A permutation of N-byte frames repeated over sixteen bytes, as a byte shuffle's control.
template <size_t N, const Perm<N>& P>
constexpr std::array<uint8_t, 16> kShuffle = [] {
  std::array<uint8_t, 16> c{};
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i / N * N + P[i % N]);
  return c;
}();

// Sixteen bytes per step; returns the bytes done (a multiple of 16), the caller packs the rest.
template <size_t N, const Perm<N>& P>
__attribute__((target("ssse3"))) size_t ShuffleBlocks(const uint8_t* s, uint8_t* d, size_t bytes) {
  const __m128i control =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffle<N, P>.data()));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_shuffle_epi8(x, control));
  }
  return i;
}

const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

template <size_t N, const Perm<N>& P, uint64_t (*Word)(uint64_t)>
size_t PackWords(std::span<const uint8_t> in, std::span<uint8_t> out, DopPhase& phase) {
  if constexpr (std::endian::native != std::endian::little) {
    return PackWith<N, N, P, false>(in, out, phase);
  } else {
    size_t frames = std::min(in.size(), out.size()) / N;
    size_t words = frames * N / 8;
    const uint8_t* s = in.data();
    uint8_t* d = out.data();
#ifdef FELL_X86
    if (kHaveSsse3) {
      const size_t done = ShuffleBlocks<N, P>(s, d, words * 8);
      s += done;
      d += done;
      words -= done / 8;
    }
#endif
    for (size_t i = 0; i < words; ++i, s += 8, d += 8) {
      uint64_t x;
      std::memcpy(&x, s, 8);
      x = Word(x);
      std::memcpy(d, &x, 8);
    }
    // A last 16-bit frame of an odd count.
    const size_t done = static_cast<size_t>(s - in.data()) / N;
    PackWith<N, N, P, false>(in.subspan(done * N), out.subspan(done * N), phase);
    return frames;
  }
}

uint64_t U16Be(uint64_t x) {
  return SwapBytes1And2(x);
}
uint64_t U16Le(uint64_t x) {
  return SwapWithinPairs(SwapBytes1And2(x));
}
uint64_t U32Be(uint64_t x) {
  return SwapBytePairs1And2(SwapBytes1And2(x));
}
uint64_t U32Le(uint64_t x) {
  return std::rotr(__builtin_bswap64(U32Be(x)), 32);
}

}  // namespace

size_t DsdBytesPerChannelFrame(WireFormat f) {
  switch (f) {
    case WireFormat::kDsdU8:
      return 1;
    case WireFormat::kDsdU16Le:
    case WireFormat::kDsdU16Be:
    case WireFormat::kDopS24_3Le:
    case WireFormat::kDopS32Le:
      return 2;
    case WireFormat::kDsdU32Le:
    case WireFormat::kDsdU32Be:
      return 4;
  }
  return 1;
}

size_t OutputBytesPerFrame(WireFormat f) {
  switch (f) {
    case WireFormat::kDsdU8:
      return 2;
    case WireFormat::kDsdU16Le:
    case WireFormat::kDsdU16Be:
      return 4;
    case WireFormat::kDopS24_3Le:
      return 6;
    case WireFormat::kDsdU32Le:
    case WireFormat::kDsdU32Be:
    case WireFormat::kDopS32Le:
      return 8;
  }
  return 2;
}

double FrameRate(WireFormat f, double dsd_rate) {
  return dsd_rate / (8.0 * static_cast<double>(DsdBytesPerChannelFrame(f)));
}

const char* WireFormatName(WireFormat f) {
  switch (f) {
    case WireFormat::kDsdU8:
      return "DSD_U8";
    case WireFormat::kDsdU16Le:
      return "DSD_U16_LE";
    case WireFormat::kDsdU16Be:
      return "DSD_U16_BE";
    case WireFormat::kDsdU32Le:
      return "DSD_U32_LE";
    case WireFormat::kDsdU32Be:
      return "DSD_U32_BE";
    case WireFormat::kDopS24_3Le:
      return "DoP S24_3LE";
    case WireFormat::kDopS32Le:
      return "DoP S32_LE";
  }
  return "?";
}

size_t Pack(WireFormat f, std::span<const uint8_t> in, std::span<uint8_t> out, DopPhase& phase) {
  switch (f) {
    case WireFormat::kDsdU8: {
      // The identity permutation: a plain copy of whole frames.
      const size_t frames = std::min(in.size(), out.size()) / 2;
      if (frames) std::memcpy(out.data(), in.data(), frames * 2);
      return frames;
    }
    case WireFormat::kDsdU16Le:
      return PackWords<4, kU16Le, U16Le>(in, out, phase);
    case WireFormat::kDsdU16Be:
      return PackWords<4, kU16Be, U16Be>(in, out, phase);
    case WireFormat::kDsdU32Le:
      return PackWords<8, kU32Le, U32Le>(in, out, phase);
    case WireFormat::kDsdU32Be:
      return PackWords<8, kU32Be, U32Be>(in, out, phase);
    case WireFormat::kDopS24_3Le:
      return PackWith<4, 6, kDop24, true>(in, out, phase);
    case WireFormat::kDopS32Le:
      return PackWith<4, 8, kDop32, true>(in, out, phase);
  }
  return 0;
}

}  // namespace fell
