// The quick attempt at x^y rounded to single: about 2^-42 of itself in plain double, enough to
// settle the float almost always. It answers only where its double lies so far from every float
// rounding boundary that the careful path (power_math.h) must round to the same float, and leaves
// every other input to that path, so the answer is the same bits either way, on every build.
//
// The bound, for x a positive normal double and z = y log2 x (all errors relative, u = 2^-53):
//
// log2 x = k + log2 c + (2/ln 2) atanh(s), x = 2^k m, m in [0.75, 1.5), c the multiple of 1/128
// nearest to m (|m - c| <= 2^-8), s = (m - c)/(m + c), |s| <= 2^-8.58. m - c is exact and the
// sum and quotient round twice: s within 1.7u. The series stops after s^5: the rest is below
// s^6/7 < 2^-54.3 of the whole; the other terms add up to 4.9u of the atanh part. log2 c is the
// logarithm table's ln c (within u) times 1/ln 2 (within u, rounded once more): 3.01u.
// - k = 0, c = 1: log2 c is 0 and the sums are exact: 4.9u.
// - k = 0, c != 1: |log2 m| >= 0.0056 while |log2 c| <= 2.005 |log2 m| and the atanh part is
//   <= 1.15 |log2 m|: 3.01u * 2.005 + 4.9u * 1.15 + u (the last sum) = 12.7u.
// - k != 0: |log2 x| >= 0.415 (and >= 0.415 |k|), |log2 c| <= 0.585, the atanh part <= 0.0065:
//   3.01u * 0.585 / 0.415 + 1.02u (k + log2 c) + 0.08u + u = 6.4u.
// So log2 x within 13u, and z = y log2 x, rounded once more, within 14.01u of itself: where it is
// used, |z| < 128.02, so within 1793u = 2^-42.19 absolutely.
//
// 2^z' for the computed z' = N/64 + r, |r| <= 1/128, r exact: 2^(N/64) is the table's 2^(j/64)
// (within u) with the exponent n added to its bits (exact), 2^r - 1 is e^(r ln 2) - 1 to the
// 4th power of w = r ln 2 (left out: |w|^5/120 e^|w| < 2^-44.54 for |w| <= 2^-7.53), evaluated
// within 2^-58.9; the product and sum round within 2^-60.5 and u: in all 2^-44.52.
//
// Together: 2^(z' - z) is within ln 2 * 2^-42.19 (1 + 2^-40) = 2^-42.72 of 1, so the double F
// lies within 2^-42.72 + 2^-44.52 + their product < 2^-42.35 of x^y. The careful path's double
// lies within 2^-52 of x^y (once rounded from about 2^-62), so the two lie within 2^-42.34 |F|
// of each other, less than 2^10.7 units in the last place of F (|F| < 2^53 of them). When F's
// 29 bits below a float's are more than CLEAR = 2^11 units from the halfway point, both doubles
// round to the same float. That holds for a normal float result (F in [2^-126, 2^128)): the
// float rounding boundaries are then just those halfway points, the one to infinity included;
// F >= 2^128 (up to 2^128.01) rounds to infinity as the other double must. Hence the window
// -125.99 < z' < 128.01; above it x^y > 2^128 is infinity for both paths, at or below -150.01
// x^y < 2^-150 is zero for both (an infinite y or z' too, whose sign is right), and between
// (subnormal results), NaN z' and the rest go to the careful path. About one input in 2^17 falls
// within CLEAR of a boundary.
//
// With subnormals flushed (as some audio threads run), only values far below a last place change:
// a z or an r^2 under 2^-1022, beside which the power rounds to 1 all the same; the inputs are
// normal doubles.
#pragma once

#include "power_tables.h"

#include <cstdint>
#include <cstring>

namespace tessel::power_math::detail {

// 2^(j/64) for j = 0 to 63, each rounded to the nearest double.
inline constexpr double EXP2_TABLE[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0};

// Whether the quick path may take x: a positive normal double (not NaN), by its sign and
// exponent bits.
inline bool quickBase(double x) { return (bitsOf(x) >> 52) - 1u < 0x7FEu; }

// log2(1 + i/128) for i = -32 to 64: the logarithm table's ln, times 1/ln 2 and rounded once.
struct Log2Table {
  double at[97];
  constexpr Log2Table() : at() {
    for (int i = 0; i < 97; ++i)
      at[i] = LOG_TABLE[i].hi * 0x1.71547652b82fep+0;
  }
};
inline constexpr Log2Table LOG2_TABLE;

// log2 x for a quickBase x as whole + (2/ln 2) atanh(s), in two steps (the second, quickLog2,
// a polynomial in s); any other x gives some value and touches nothing out of bounds.
struct LogParts {
  double whole, s;
};
inline LogParts logParts(double x) {
  const std::uint64_t t = bitsOf(x) - 0x3FE8000000000000ull; // the bits of 0.75
  const int k = static_cast<int>(static_cast<std::int64_t>(t) >> 52);
  const double m = fromBits((t & 0x000FFFFFFFFFFFFFull) + 0x3FE8000000000000ull);
  const double shifted = m + 0x1.8p45; // rounds m to a multiple of 1/128
  const double c = shifted - 0x1.8p45;
  // 128 c - 96, from 0 (c = 0.75) to 96 (c = 1.5).
  const auto i = static_cast<unsigned>(bitsOf(shifted) - bitsOf(0x1.8p45)) - 96u;
  return {static_cast<double>(k) + LOG2_TABLE.at[i], (m - c) / (m + c)};
}
inline double quickLog2(LogParts p) {
  const double s2 = p.s * p.s;
  return p.whole + (p.s * 0x1.71547652b82fep+1 +
                    (p.s * s2) * (0x1.ec709dc3a03fdp-1 + s2 * 0x1.2776c50ef9bfep-1));
}
inline double quickLog2(double x) { return quickLog2(logParts(x)); }

// A float's 29 bits below it in a double: the halfway point, and how far from it F must lie.
inline constexpr std::uint64_t HALFWAY = 0x10000000u;
inline constexpr std::uint64_t CLEAR = 0x800u;

// float(2^z) into out, and whether that is certain: for -125.99 < z < 128.01 (see the bound
// above). Without branches; any other z (NaN too) gives false and some float.
inline bool quickExp2(double z, float& out) {
  const double shifted = z + 0x1.8p46;       // rounds z to a multiple of 1/64
  const double r = z - (shifted - 0x1.8p46); // exact
  // 64 n + j, scaled as 2^n 2^(j/64): n goes into the table entry's exponent.
  const auto nj = static_cast<std::int64_t>(bitsOf(shifted) - bitsOf(0x1.8p46));
  const std::uint64_t n = static_cast<std::uint64_t>(nj >> 6);
  const double scale = fromBits(bitsOf(EXP2_TABLE[nj & 63]) + (n << 52));
  const double r2 = r * r;
  const double q =
      r * 0x1.62e42fefa39efp-1 +
      r2 * ((0x1.ebfbdff82c58fp-3 + r * 0x1.c6b08d704a0c0p-5) + r2 * 0x1.3b2ab6fba4e77p-7);
  const double f = scale + scale * q;
  out = static_cast<float>(f);
  const bool clear = ((bitsOf(f) - (HALFWAY - CLEAR)) & 0x1FFFFFFFu) > 2 * CLEAR;
  return (z > -125.99) & (z < 128.01) & clear;
}

// Beyond the window: x^y > 2^128 is infinity and x^y < 2^-150 zero for both paths. Whether z
// settles the float so, and then the float in out.
inline bool settled(double z, float& out) {
  const bool over = z >= 128.01;
  const std::uint32_t bits = 0x7F800000u & (0u - std::uint32_t{over});
  std::memcpy(&out, &bits, 4);
  return over | (z <= -150.01);
}

} // namespace tessel::power_math::detail
