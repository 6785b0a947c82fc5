// Arithmetic shared by the two oscillators: the constants of their waveforms, the integer
// rounding, the truncating remainder, the phase wrap and a sine. Everything here is plain IEEE
// double and float arithmetic with no contraction, so every build gives the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TESSEL_OSC_SSE 1
#endif

// Pairs: two doubles side by side in one SSE2 register. Code written once for T = double and
// T = Pair performs the same operations in the same order on each lane, so a pair gives the
// bits of two scalar evaluations.
#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define TESSEL_OSC_PAIRS 1
#endif

namespace tessel::osc {

inline constexpr std::int32_t INT_MOST_NEGATIVE = -2147483647 - 1;

// pi and the factors of the waveforms' Fourier series, each the double nearest its value; the
// tables' bits are built from exactly these.
inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_OVER_PI = 0.6366197723675814;
inline constexpr double FOUR_OVER_PI = 1.2732395447351628;
inline constexpr double TWO_OVER_PI_SQUARED = 0.20264236728467555;
inline constexpr double EIGHT_OVER_PI_SQUARED = 0.8105694691387022;
static_assert(TWO_OVER_PI == 2.0 / PI && FOUR_OVER_PI == 4.0 / PI, "the doubles of 2/pi, 4/pi");
static_assert(TWO_OVER_PI_SQUARED == 2.0 / (PI * PI) && EIGHT_OVER_PI_SQUARED == 8.0 / (PI * PI),
              "the doubles of 2/pi^2, 8/pi^2");

// The value rounded to a float, then to the nearest integer with ties to even. NaN and values
// outside the 32-bit range give the most negative integer, which is what the SSE conversion
// returns for them, so both forms agree on every input and neither converts out of range.
inline std::int32_t roundToInt(double x) {
  float f = static_cast<float>(x);
#if defined(TESSEL_OSC_SSE)
  return _mm_cvtss_si32(_mm_set_ss(f));
#else
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT_MOST_NEGATIVE;
  return static_cast<std::int32_t>(std::nearbyint(f));
#endif
}

// The truncating remainder of x by 1, with the sign of x (std::fmod(x, 1.0)). Below 2^31 the
// fraction is x minus its whole part: both are exact, so the difference is, and -0 stays -0.
inline double remainderOfOne(double x) {
  if (x >= 0.0 && x < 2147483648.0) return x - static_cast<double>(static_cast<std::int32_t>(x));
  return std::fmod(x, 1.0);
}

// remainderOfOne of x >= 2, +infinity or NaN, as the phase wrap takes it further. WebAssembly
// truncates in one instruction, while a call of fmod in the loops that wrap phases makes its
// compiler keep their values in memory: there x - trunc(x) takes its place. For x >= 2 both are
// exact; for +infinity and NaN, x - trunc(x) is the NaN that fmod's (x * 1) / (x * 1) gives, of
// an invalid operation or x's own.
inline double remainderOfLarge(double x) {
#if defined(__wasm__)
  return x - std::trunc(x);
#else
  return remainderOfOne(x);
#endif
}

// The phase wrap: the remainder of x by 1 for x >= 0, else 1 minus the remainder of -x, so that
// a negative whole number gives 1 and NaN stays NaN. Phases mostly lie within one cycle of the
// range, where the remainder is x itself or x - 1 (exact for x in [1, 2)): no conversions then.
inline double wrapPhase(double x) {
  if (x >= 0.0) {
    if (x < 1.0) return x;
    if (x < 2.0) return x - 1.0;
    return remainderOfLarge(x);
  }
  const double y = -x;
  if (y < 1.0) return 1.0 - y;
  if (y < 2.0) return 1.0 - (y - 1.0);
  return 1.0 - remainderOfLarge(y);
}

namespace detail {

// pi/2 in four parts; the first three carry 33 bits each, so n times each of them is exact for
// |n| < 2^20.
inline constexpr double PIO2_1 = 1.5707963267341256;
inline constexpr double PIO2_2 = 6.077100506303966e-11;
inline constexpr double PIO2_3 = 2.0222662487111665e-21;
inline constexpr double PIO2_4 = 8.4784276603689e-32;
inline constexpr double INV_PIO2 = TWO_OVER_PI;
inline constexpr double ROUNDER = 6755399441055744.0; // 1.5 * 2^52

// Taylor coefficients (-1)^k / (2k+1)! and (-1)^k / (2k)!; on |r| <= pi/4 the first term left
// out is below 2^-62 of the result.
inline constexpr double S1 = -0.16666666666666666;
inline constexpr double S2 = 0.008333333333333333;
inline constexpr double S3 = -0.0001984126984126984;
inline constexpr double S4 = 2.7557319223985893e-06;
inline constexpr double S5 = -2.505210838544172e-08;
inline constexpr double S6 = 1.6059043836821613e-10;
inline constexpr double S7 = -7.647163731819816e-13;
inline constexpr double S8 = 2.8114572543455206e-15;
inline constexpr double C2 = 0.041666666666666664;
inline constexpr double C3 = -0.001388888888888889;
inline constexpr double C4 = 2.48015873015873e-05;
inline constexpr double C5 = -2.755731922398589e-07;
inline constexpr double C6 = 2.08767569878681e-09;
inline constexpr double C7 = -1.1470745597729725e-11;
inline constexpr double C8 = 4.779477332387385e-14;
inline constexpr double C9 = -1.5619206968586225e-16;

// a - b as s + e exactly, whatever the magnitudes.
template <class T> inline void twoDifference(T a, T b, T& s, T& e) {
  s = a - b;
  T bb = s - a;
  e = (a - (s - bb)) - (b + bb);
}

// sin(hi + lo) for |hi| <= pi/4, |lo| below half an ulp of hi.
template <class T> inline T sinKernel(T hi, T lo) {
  T z = hi * hi;
  T v = z * hi;
  T p = S2 + z * (S3 + z * (S4 + z * (S5 + z * (S6 + z * (S7 + z * S8)))));
  return hi - ((z * (0.5 * lo - v * p) - lo) - v * S1);
}

// cos(hi + lo) for |hi| <= pi/4; 1 - z/2 is formed with its rounding error carried along.
template <class T> inline T cosKernel(T hi, T lo) {
  T z = hi * hi;
  T q = z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * (C6 + z * (C7 + z * (C8 + z * C9)))))));
  T hz = 0.5 * z;
  T w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * q - hi * lo));
}

// x - n*pi/2 as hi + lo for a whole number nd = n: n times each of the first three parts is
// exact, and so is the first difference; the others keep their rounding errors.
template <class T> inline void reduce(T x, T nd, T& hi, T& lo) {
  T r = x - nd * PIO2_1;
  T e;
  twoDifference(r, nd * PIO2_2, hi, lo);
  twoDifference(hi, nd * PIO2_3, hi, e);
  lo = (lo + e) - nd * PIO2_4;
  T s = hi + lo;
  lo = lo - (s - hi);
  hi = s;
}

} // namespace detail

// The sine of x, within an ulp and almost always correctly rounded. The C runtimes' own sines
// differ in their last bits (the Windows one reduces with the x87 instruction, which is short of
// pi's bits next to its multiples), so the oscillators use this one on every build. Accurate for
// |x| < 1.6e6, which covers every argument here; beyond that it stays finite and deterministic.
inline double sine(double x) {
  using namespace detail;
  double ax = std::fabs(x);
  if (!(ax <= 1.7976931348623157e308)) return x - x; // NaN for infinities and NaN
  if (ax < 0x1p-26) return x;                        // x^3/6 is below half an ulp
  if (ax <= 0.7853981633974483) return sinKernel(x, 0.0);
  if (ax >= 1.6e6) x = std::fmod(x, 4.0 * PIO2_1); // deterministic, not accurate
  double nd = (x * INV_PIO2 + ROUNDER) - ROUNDER;
  std::int32_t n = static_cast<std::int32_t>(nd);
  double hi, lo;
  reduce(x, nd, hi, lo);
  switch (n & 3) {
  case 0:
    return sinKernel(hi, lo);
  case 1:
    return cosKernel(hi, lo);
  case 2:
    return -sinKernel(hi, lo);
  default:
    return -cosKernel(hi, lo);
  }
}

// The lane operations for one double, so that code for T = double and T = Pair reads the same.
template <class T> inline T splat(double c) { return T{} + c; }
inline double select(bool m, double a, double b) { return m ? a : b; }
inline bool both(bool a, bool b) { return a && b; }
inline double asFloats(double x) { return static_cast<float>(x); }
inline double roundToInts(double x) { return roundToInt(x); }

#if defined(TESSEL_OSC_PAIRS)

typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16))); // all ones where true

inline Pair select(PairMask m, Pair a, Pair b) {
  const __m128d k = (__m128d)m;
  return (Pair)_mm_or_pd(_mm_and_pd(k, (__m128d)a), _mm_andnot_pd(k, (__m128d)b));
}
inline PairMask both(PairMask a, PairMask b) {
  return (PairMask)_mm_and_pd((__m128d)a, (__m128d)b);
}
inline bool all(PairMask m) { return _mm_movemask_pd((__m128d)m) == 3; }

// Each lane as a float and back (the rounding to a 32-bit float).
inline Pair asFloats(Pair x) { return (Pair)_mm_cvtps_pd(_mm_cvtpd_ps((__m128d)x)); }

// roundToInt of each lane, as a double: the same SSE conversion, lane by lane.
inline Pair roundToInts(Pair x) {
  return (Pair)_mm_cvtepi32_pd(_mm_cvtps_epi32(_mm_cvtpd_ps((__m128d)x)));
}

// Both lanes as floats, stored at out[0] and out[1] (any alignment).
inline void storeFloats(float* out, Pair x) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps((__m128d)x)));
}

// Each lane, a whole number within the 32-bit range, as an integer.
inline void wholeLanes(Pair x, std::int32_t& first, std::int32_t& second) {
  const __m128i k = _mm_cvttpd_epi32((__m128d)x);
  first = _mm_cvtsi128_si32(k);
  second = _mm_cvtsi128_si32(_mm_srli_si128(k, 4));
}

// in[0] and in[1] as a pair (any alignment).
inline Pair loadFloats(const float* in) {
  return (Pair)_mm_cvtps_pd(
      _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in))));
}

// sine() of each lane.
inline Pair sine(Pair x) {
  using namespace detail;
  // Bit operations go through the intrinsics: GCC's vector operators compile them lane by lane.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set_epi32(0x7FFFFFFF, -1, 0x7FFFFFFF, -1));
  const Pair ax = (Pair)_mm_and_pd((__m128d)x, magnitude);
  // Lanes that sine() takes another way (tiny, huge, not finite) go through it one by one; for
  // |x| <= pi/4 its reduction gives n = 0, hi = x, lo = 0, which is what its shortcut uses.
  if (!all(both(ax >= 0x1p-26, ax < 1.6e6))) return Pair{sine(x[0]), sine(x[1])};
  const Pair nd = (x * INV_PIO2 + ROUNDER) - ROUNDER;
  Pair hi, lo;
  reduce(x, nd, hi, lo);
  // n in both halves of each lane: bit 0 picks the kernel, bit 1 the sign.
  const __m128i n = _mm_shuffle_epi32(_mm_cvttpd_epi32((__m128d)nd), _MM_SHUFFLE(1, 1, 0, 0));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(n, one), one);
  const __m128i flip = _mm_and_si128(_mm_slli_epi64(n, 62),
                                     _mm_set_epi32(INT_MOST_NEGATIVE, 0, INT_MOST_NEGATIVE, 0));
  Pair k;
  switch (_mm_movemask_pd(_mm_castsi128_pd(odd))) {
  case 0:
    k = sinKernel(hi, lo);
    break;
  case 3:
    k = cosKernel(hi, lo);
    break;
  default:
    k = select((PairMask)odd, cosKernel(hi, lo), sinKernel(hi, lo));
    break;
  }
  return (Pair)_mm_xor_pd((__m128d)k, _mm_castsi128_pd(flip));
}

#endif

} // namespace tessel::osc
