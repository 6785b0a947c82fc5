// x to the power y in double precision, rounded once to single, from plain IEEE double
// operations only. The C runtimes' pow functions differ in their last bits, and now and then
// such a difference survives the rounding to single, so every build takes this one. The careful
// path forms the logarithm to about 2^-70 of itself, the power to about 2^-62, and rounds that
// once: the correctly rounded double power, but where the exact one lies that close to a
// halfway point. A quick path (power_fast.h) answers first wherever its float must be the same.
#pragma once

#include "exact_float.h"
#include "power_fast.h"
#include "power_tables.h"

#include <cstdint>
#include <limits>

namespace tessel::power_math {

namespace detail {

// a + b as s + e exactly; fastSum needs |a| >= |b| or a == 0.
inline Pair fastSum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}
inline Pair sum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a * b as p + e exactly (Dekker), for |a|, |b| below 2^996.
inline Pair split(double a) {
  double c = 134217729.0 * a; // 2^27 + 1
  double hi = c - (c - a);
  return {hi, a - hi};
}
inline Pair product(double a, double b) {
  double p = a * b;
  Pair x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// ln 2 as hi + lo, hi with 42 bits so that n * hi is exact for |n| < 2^11.
inline constexpr double LN2_HI = 0x1.62e42fefa38p-1;
inline constexpr double LN2_LO = 0x1.ef35793c7673p-45;
inline constexpr double INV_LN2 = 0x1.71547652b82fep+0;
inline constexpr double ROUNDER = 6755399441055744.0; // 1.5 * 2^52

// ln x for finite x > 0, as hi + lo: x = 2^k m with m in [0.75, 1.5), c the nearest 1 + i/128,
// and ln m = ln c + 2 atanh(s) with s = (m - c)/(m + c).
inline Pair logOf(double x) {
  int k = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p54;
    k = -54;
  }
  std::uint64_t u = bitsOf(x);
  k += static_cast<int>(u >> 52) - 1023;
  double m = fromBits((u & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m >= 1.5) {
    m *= 0.5;
    ++k;
  }
  const int i = static_cast<int>((m - 1.0) * 128.0 + 128.5) - 128;
  const double c = 1.0 + i * 0.0078125;
  const double d = m - c; // exact: m lies within 1/256 of c
  const Pair a = fastSum(m > c ? m : c, m > c ? c : m);
  const double s = d / a.hi;
  const Pair sa = product(s, a.hi);
  const double sLo = (((d - sa.hi) - sa.lo) - s * a.lo) / a.hi;
  // 2 atanh(s) - 2s; |s| < 2^-8.5, so the terms left out are below 2^-72 of the whole.
  const double z = s * s;
  const double tail =
      2.0 * s * z *
      (0x1.5555555555555p-2 +
       z * (0x1.999999999999ap-3 + z * (0x1.2492492492492p-3 + z * 0x1.c71c71c71c71cp-4)));
  const Pair& lc = LOG_TABLE[i + 32];
  Pair h = fastSum(k * LN2_HI, lc.hi); // k * LN2_HI is exact
  Pair h2 = sum(h.hi, 2.0 * s);
  double lo = h.lo + h2.lo + (lc.lo + 2.0 * sLo + tail + k * LN2_LO);
  return fastSum(h2.hi, lo);
}

// e^t as a double, rounded once, for t = hi + lo with -110 < hi < 100. t = n ln 2 + j/64 + r.
inline double expOf(Pair t) {
  const double nd = (t.hi * INV_LN2 + ROUNDER) - ROUNDER;
  const int n = static_cast<int>(nd);
  const Pair r = sum(t.hi - nd * LN2_HI, t.lo - nd * LN2_LO); // the first difference is exact
  const double jd = (r.hi * 64.0 + ROUNDER) - ROUNDER;
  const int j = static_cast<int>(jd);
  const double p = r.hi - jd * 0.015625; // exact; |p| <= 2^-7
  // e^(p + r.lo) - 1 as q.hi + q.lo; the terms left out are below 2^-81.
  const Pair p2 = product(p, p);
  const double poly = 0x1.5555555555555p-3 +
                      p * (0x1.5555555555555p-5 +
                           p * (0x1.1111111111111p-7 +
                                p * (0x1.6c16c16c16c17p-10 +
                                     p * (0x1.a01a01a01a01ap-13 + p * 0x1.a01a01a01a01ap-16))));
  const Pair q = fastSum(p, 0.5 * p2.hi);
  const double qLo = q.lo + (0.5 * p2.lo + p * p2.hi * poly + r.lo * (1.0 + p));
  // e^(j/64) (1 + q)
  const Pair& e = EXP_TABLE[j + 23];
  const Pair eq = product(e.hi, q.hi);
  const Pair h = fastSum(e.hi, eq.hi);
  const double lo = h.lo + (eq.lo + e.lo + e.hi * qLo + e.lo * q.hi);
  // The one rounding, then an exact scaling: the result is a normal double.
  return (h.hi + lo) * fromBits(static_cast<std::uint64_t>(n + 1023) << 52);
}

// 0 for a y that is no whole number, 1 for an odd one, 2 for an even one.
inline int wholeKind(double y) {
  double a = y < 0.0 ? -y : y;
  if (a >= 0x1p53) return 2;
  const auto w = static_cast<std::int64_t>(a);
  if (static_cast<double>(w) != a) return 0;
  return (w & 1) ? 1 : 2;
}

// float(pow(x, y)) for a correctly rounded pow, with C's special values: x^0 = 1^y = 1 even for
// NaN, zeros and infinities by the sign rules, a negative x only with a whole y. NaNs come out as
// the native build's C library gives them: a NaN x as it is, but without its sign under an odd
// whole y; else a NaN y as it is.
inline float carefulPowAsFloat(double x, double y) {
  if (y == 0.0 || x == 1.0) return 1.0f;
  // NaNs go through an addition, which quiets a signalling one as the library's arithmetic does.
  if (x != x) {
    const bool inf = y > 1.7976931348623157e308 || y < -1.7976931348623157e308;
    const bool odd = y == y && !inf && wholeKind(y) == 1;
    const double q = x + x;
    return static_cast<float>(odd && (bitsOf(x) >> 63) != 0 ? -q : q);
  }
  if (y != y) return static_cast<float>(x + y);
  const float inf = std::numeric_limits<float>::infinity();
  const int kind = wholeKind(y);
  const bool signBit = (bitsOf(x) >> 63) != 0; // -0 included
  const bool negative = signBit && kind == 1;
  const double ax = signBit ? -x : x;
  // The invalid operation's NaN, as x86 makes it.
  if (x < 0.0 && kind == 0 && ax <= 1.7976931348623157e308)
    return -std::numeric_limits<float>::quiet_NaN();
  if (y > 1.7976931348623157e308 || y < -1.7976931348623157e308) {
    if (ax == 1.0) return 1.0f;
    return (ax > 1.0) == (y > 0.0) ? inf : 0.0f;
  }
  float out;
  if (ax == 0.0) {
    out = y < 0.0 ? inf : 0.0f;
  } else if (ax > 1.7976931348623157e308) {
    out = y < 0.0 ? 0.0f : inf;
  } else if (y >= 0x1p64 || y <= -0x1p64) {
    out = (ax > 1.0) == (y > 0.0) ? inf : 0.0f;
  } else {
    const Pair l = logOf(ax);
    Pair t = product(y, l.hi);
    t.lo += y * l.lo;
    if (t.hi >= 100.0)
      out = inf;
    else if (t.hi <= -110.0)
      out = 0.0f;
    else
      out = narrow(expOf(t));
  }
  return negative ? -out : out;
}

} // namespace detail

// The same float as detail::carefulPowAsFloat, from the quick path wherever it is sure.
inline float powAsFloat(double x, double y) {
  float out;
  if (detail::quickBase(x)) {
    const double z = y * detail::quickLog2(x);
    if (detail::quickExp2(z, out) || detail::settled(z, out)) return out;
  }
  return detail::carefulPowAsFloat(x, y);
}

// out[i] = powAsFloat(x[i], y[i]) for i < n, out apart from x and y. In passes over a few dozen
// samples at a time: the logarithms in two, then the powers, then the few beyond the quick window
// (zero bases among them). The first three are short and without branches, so that many samples
// are under way at once.
inline void powAsFloats(const double* x, const double* y, float* out, int n) {
  constexpr int CHUNK = 64;
  double z[CHUNK];
  detail::LogParts parts[CHUNK];
  int rest[CHUNK];
  for (int start = 0; start < n; start += CHUNK) {
    const int count = n - start < CHUNK ? n - start : CHUNK;
    const double* xs = x + start;
    const double* ys = y + start;
    float* outs = out + start;
    for (int i = 0; i < count; ++i) {
      const double base = xs[i];
      // +0 takes log2 as -infinity, which gives C's powers of it for every y but 0 and NaN; any
      // other base the quick path cannot take gets a NaN, which it leaves to the careful path.
      const std::uint64_t b = detail::bitsOf(base);
      const std::uint64_t other = b == 0 ? 0xFFF0000000000000ull : 0xFFF8000000000000ull;
      const std::uint64_t take = 0 - std::uint64_t{detail::quickBase(base)};
      parts[i] = detail::logParts(base);
      parts[i].whole = detail::fromBits((detail::bitsOf(parts[i].whole) & take) | (other & ~take));
    }
    for (int i = 0; i < count; ++i)
      z[i] = ys[i] * detail::quickLog2(parts[i]);
    int left = 0;
    for (int i = 0; i < count; ++i) {
      rest[left] = i;
      left += !detail::quickExp2(z[i], outs[i]);
    }
    for (int k = 0; k < left; ++k) {
      const int i = rest[k];
      if (!detail::settled(z[i], outs[i])) outs[i] = detail::carefulPowAsFloat(xs[i], ys[i]);
    }
  }
}

} // namespace tessel::power_math
