// The tables and bit access shared by the two paths of power_math.h: logarithms of the points
// 1 + i/128 and exponentials of the points j/64, each as a double and the rest below it.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessel::power_math::detail {

// Lets a logarithm or an exponential be computed as a tabulated value at a nearby point plus a
// small correction, with the tabulated value kept to about twice a double's precision. On the
// careful path logOf takes x apart through bitsOf and adds its correction to an entry of
// LOG_TABLE; the product with y then goes to expOf, which multiplies an entry of EXP_TABLE by its
// correction and by a power of two built with fromBits. The tables' points run below zero, so they
// are read at i + 32 and j + 23, and the argument reductions in those two functions keep the
// indices in range.
struct Pair {
  // The value is the sum of both, left unevaluated: in the tables hi is the nearest double and lo,
  // of either sign, is at most half a unit in hi's last place, so adding them in double would give
  // back hi and lose the rest. For ln 1.5, the last entry of LOG_TABLE, hi is slightly too large
  // and lo is negative. Not every Pair is so uneven: split returns two halves of one number, whose
  // lo can be far larger than a rounding error. The order matters, as the tables and the helpers'
  // return statements fill the two by position.
  double hi, lo;
};

// Gives the IEEE pattern unchanged: sign in bit 63, the biased exponent in the 11 bits below it,
// the fraction in the low 52. Thus bitsOf(1.0) >> 52 is 1023, which is why logOf subtracts 1023.
// The pattern also serves as a counter: near 1.5 * 2^46 neighbouring doubles lie 1/64 apart, so in
// quickExp2 z = 1.5 moves the pattern by 96 = 64 * 1 + 32, giving n = 1 and table entry 32, and 2
// * 1.41421 is 2^1.5. A negative z wraps the unsigned difference, which the cast to a signed
// integer turns back into a negative count.
inline std::uint64_t bitsOf(double x) {
  std::uint64_t u;
  // Copying the bytes is the defined way to see a double as an integer; reading it through a cast
  // pointer would break the aliasing rules and let an optimizer reorder the accesses. The count
  // must stay the size of both types, as u has no other initial value.
  std::memcpy(&u, &x, 8);
  // No arithmetic has touched the value, so what a comparison hides is still there: -0 has bit 63
  // set though it equals +0, and carefulPowAsFloat reads the sign of a zero or a NaN from that
  // bit. Likewise powAsFloats finds +0 alone by testing for an all-zero pattern.
  return u;
}
// The inverse of bitsOf, for values assembled from fields. Shifting a biased exponent left by 52
// with a zero fraction makes an exact power of two: in expOf n = 3 gives 1026 << 52, which is 8.0.
// This holds for n from -1022 to 1023; outside that the field would mean zero, infinity or a wrong
// sign, and expOf stays well inside because its argument lies between -110 and 100. The pattern
// need not be a finite number: powAsFloats passes those of -infinity and NaN to steer a base away
// from the quick path without a branch.
inline double fromBits(std::uint64_t u) {
  double x;
  // A copy, not a conversion: static_cast<double>(u) would turn the pattern for 1.0 into a number
  // near 4.6e18. Since memcpy cannot run in a constant expression, neither helper can be used to
  // build the constexpr tables; Log2Table manages with a multiplication alone.
  std::memcpy(&x, &u, 8);
  return x;
}

// ln(1 + i/128) for i = -32 to 64.
inline constexpr Pair LOG_TABLE[97] = {{-0x1.269621134db92p-2, -0x1.e0efadd9db02bp-56},
                                       {-0x1.1bf99635a6b95p-2, 0x1.12aeb84249223p-57},
                                       {-0x1.1178e8227e47cp-2, 0x1.0e63a5f01c691p-57},
                                       {-0x1.07138604d5862p-2, -0x1.cdb16ed4e9138p-56},
                                       {-0x1.f991c6cb3b379p-3, -0x1.f665066f980a2p-57},
                                       {-0x1.e530effe71012p-3, -0x1.2276041f43042p-59},
                                       {-0x1.d1037f2655e7bp-3, -0x1.60629242471a2p-57},
                                       {-0x1.bd087383bd8adp-3, -0x1.dd355f6a516d7p-60},
                                       {-0x1.a93ed3c8ad9e3p-3, -0x1.bcafa9de97203p-57},
                                       {-0x1.95a5adcf7017fp-3, -0x1.142c507fb7a3dp-58},
                                       {-0x1.823c16551a3c2p-3, 0x1.1232ce70be781p-57},
                                       {-0x1.6f0128b756abcp-3, 0x1.8de59c21e166cp-57},
                                       {-0x1.5bf406b543db2p-3, 0x1.1f5b44c0df7e7p-61},
                                       {-0x1.4913d8333b561p-3, 0x1.0d5604930f135p-58},
                                       {-0x1.365fcb0159016p-3, -0x1.7d411a5b944adp-58},
                                       {-0x1.23d712a49c202p-3, 0x1.6e38161051d69p-57},
                                       {-0x1.1178e8227e47cp-3, 0x1.0e63a5f01c691p-58},
                                       {-0x1.fe89139dbd566p-4, 0x1.ac9f4215f9393p-58},
                                       {-0x1.da727638446a2p-4, -0x1.401fa71733019p-58},
                                       {-0x1.b6ac88dad5b1cp-4, 0x1.0057eed1ca59fp-59},
                                       {-0x1.9335e5d594989p-4, 0x1.478a85704ccb7p-58},
                                       {-0x1.700d30aeac0e1p-4, 0x1.72566212cdd05p-61},
                                       {-0x1.4d3115d207eacp-4, -0x1.769f42c7842ccp-58},
                                       {-0x1.2aa04a44717a5p-4, 0x1.d15d38d2fa3f7p-58},
                                       {-0x1.08598b59e3a07p-4, 0x1.dd7009902bf32p-58},
                                       {-0x1.ccb73cdddb2ccp-5, 0x1.e48fb0500efd4p-59},
                                       {-0x1.894aa149fb343p-5, -0x1.a8be97660a23dp-60},
                                       {-0x1.466aed42de3eap-5, 0x1.cdd6f7f4a137ep-59},
                                       {-0x1.0415d89e74444p-5, -0x1.c05cf1d753622p-59},
                                       {-0x1.8492528c8cabfp-6, 0x1.d192d0619fa67p-60},
                                       {-0x1.0205658935847p-6, -0x1.27c8e8416e71fp-60},
                                       {-0x1.010157588de71p-7, -0x1.46662d417cedp-62},
                                       {0x0p+0, 0x0p+0},
                                       {0x1.fe02a6b106789p-8, -0x1.e44b7e3711ebfp-67},
                                       {0x1.fc0a8b0fc03e4p-7, -0x1.83092c59642a1p-62},
                                       {0x1.7b91b07d5b11bp-6, -0x1.5b602ace3a51p-60},
                                       {0x1.f829b0e7833p-6, 0x1.33e3f04f1ef23p-60},
                                       {0x1.39e87b9febd6p-5, -0x1.5bfa937f551bbp-59},
                                       {0x1.77458f632dcfcp-5, 0x1.18d3ca87b9296p-59},
                                       {0x1.b42dd711971bfp-5, -0x1.eb9759c130499p-60},
                                       {0x1.f0a30c01162a6p-5, 0x1.85f325c5bbacdp-59},
                                       {0x1.16536eea37ae1p-4, -0x1.79da3e8c22cdap-60},
                                       {0x1.341d7961bd1d1p-4, -0x1.b599f227becbbp-58},
                                       {0x1.51b073f06183fp-4, 0x1.a49e39a1a8be4p-58},
                                       {0x1.6f0d28ae56b4cp-4, -0x1.906d99184b992p-58},
                                       {0x1.8c345d6319b21p-4, -0x1.4a697ab3424a9p-61},
                                       {0x1.a926d3a4ad563p-4, 0x1.942f48aa70ea9p-58},
                                       {0x1.c5e548f5bc743p-4, 0x1.5d617ef8161b1p-60},
                                       {0x1.e27076e2af2e6p-4, -0x1.61578001e0162p-60},
                                       {0x1.fec9131dbeabbp-4, -0x1.5746b9981b36cp-58},
                                       {0x1.0d77e7cd08e59p-3, 0x1.9a5dc5e9030acp-57},
                                       {0x1.1b72ad52f67ap-3, 0x1.483023472cd74p-58},
                                       {0x1.29552f81ff523p-3, 0x1.301771c407dbfp-57},
                                       {0x1.371fc201e8f74p-3, 0x1.de6cb62af18ap-58},
                                       {0x1.44d2b6ccb7d1ep-3, 0x1.9f4f6543e1f88p-57},
                                       {0x1.526e5e3a1b438p-3, -0x1.746ff8a470d3ap-57},
                                       {0x1.5ff3070a793d4p-3, -0x1.bc60efafc6f6ep-58},
                                       {0x1.6d60fe719d21dp-3, -0x1.caae268ecd179p-57},
                                       {0x1.7ab890210d909p-3, 0x1.be36b2d6a0608p-59},
                                       {0x1.87fa06520c911p-3, -0x1.bf7fdbfa08d9ap-57},
                                       {0x1.9525a9cf456b4p-3, 0x1.d904c1d4e2e26p-57},
                                       {0x1.a23bc1fe2b563p-3, 0x1.93711b07a998cp-59},
                                       {0x1.af3c94e80bff3p-3, -0x1.398cff3641985p-58},
                                       {0x1.bc286742d8cd6p-3, 0x1.4fce744870f55p-58},
                                       {0x1.c8ff7c79a9a22p-3, -0x1.4f689f8434012p-57},
                                       {0x1.d5c216b4fbb91p-3, 0x1.6e443597e4d4p-57},
                                       {0x1.e27076e2af2e6p-3, -0x1.61578001e0162p-59},
                                       {0x1.ef0adcbdc5936p-3, 0x1.48637950dc20dp-57},
                                       {0x1.fb9186d5e3e2bp-3, -0x1.caaae64f21acbp-57},
                                       {0x1.0402594b4d041p-2, -0x1.28ec217a5022dp-57},
                                       {0x1.0a324e27390e3p-2, 0x1.7dcfde8061c03p-56},
                                       {0x1.1058bf9ae4ad5p-2, 0x1.89fa0ab4cb31dp-58},
                                       {0x1.1675cababa60ep-2, 0x1.ce63eab883717p-61},
                                       {0x1.1c898c16999fbp-2, -0x1.0e5c62aff1c44p-60},
                                       {0x1.22941fbcf7966p-2, -0x1.76f5eb09628afp-56},
                                       {0x1.2895a13de86a3p-2, 0x1.7ad24c13f040ep-56},
                                       {0x1.2e8e2bae11d31p-2, -0x1.8f4cdb95ebdf9p-56},
                                       {0x1.347dd9a987d55p-2, -0x1.4dd4c580919f8p-57},
                                       {0x1.3a64c556945eap-2, -0x1.c68651945f97cp-57},
                                       {0x1.404308686a7e4p-2, -0x1.0bcfb6082ce6dp-56},
                                       {0x1.4618bc21c5ec2p-2, 0x1.f42decdeccf1dp-56},
                                       {0x1.4be5f957778a1p-2, -0x1.259b35b04813dp-57},
                                       {0x1.51aad872df82dp-2, 0x1.3927ac19f55e3p-59},
                                       {0x1.5767717455a6cp-2, 0x1.526adb283660cp-56},
                                       {0x1.5d1bdbf5809cap-2, 0x1.4236383dc7fe1p-56},
                                       {0x1.62c82f2b9c795p-2, 0x1.7b7af915300e5p-57},
                                       {0x1.686c81e9b14afp-2, -0x1.ddea0f7f58e3dp-57},
                                       {0x1.6e08eaa2ba1e4p-2, -0x1.cfb1b39ca3a0fp-56},
                                       {0x1.739d7f6bbd007p-2, -0x1.8c76ceb014b04p-56},
                                       {0x1.792a55fdd47a2p-2, 0x1.f057691fe9ed7p-56},
                                       {0x1.7eaf83b82afc3p-2, 0x1.92ce979ed295p-56},
                                       {0x1.842d1da1e8b17p-2, 0x1.24ec519784676p-56},
                                       {0x1.89a3386c1425bp-2, -0x1.29639dfbbf0fbp-56},
                                       {0x1.8f11e873662c7p-2, 0x1.f85da755a61a3p-56},
                                       {0x1.947941c2116fbp-2, -0x1.16cc8bae0bbe4p-56},
                                       {0x1.99d958117e08bp-2, -0x1.a2b6889dc3e72p-57},
                                       {0x1.9f323ecbf984cp-2, -0x1.a92e513217f5cp-59}};

// e^(j/64) for j = -23 to 23.
inline constexpr Pair EXP_TABLE[47] = {
    {0x1.656f00bf5796ap-1, 0x1.93e6dd6872d13p-55},  {0x1.6b0ff72deb89dp-1, -0x1.dabf5975c0c02p-57},
    {0x1.70c79eba33c07p-1, -0x1.58b71227465a1p-55}, {0x1.769652df22f7ep-1, 0x1.3445f7544e0efp-57},
    {0x1.7c7c70887763cp-1, -0x1.09aa682553231p-60}, {0x1.827a561889716p-1, -0x1.6b2eab63020c1p-57},
    {0x1.8890636e31f54p-1, 0x1.d9c29d8d982edp-56},  {0x1.8ebef9eac820bp-1, -0x1.797d4686c5393p-57},
    {0x1.95067c78379f2p-1, 0x1.f483a3e8cd60fp-55},  {0x1.9b674f8f2f3d8p-1, -0x1.51bfdbb129094p-55},
    {0x1.a1e1d93d687dp-1, 0x1.e3a6bdaece8f9p-58},   {0x1.a876812c0877cp-1, -0x1.fd36226fadd44p-56},
    {0x1.af25b0a61a7b5p-1, -0x1.676a52a1a618bp-55}, {0x1.b5efd29f24c26p-1, 0x1.3d5fd7d70a5edp-56},
    {0x1.bcd553b9d7b62p-1, 0x1.6ad4c353465bp-61},   {0x1.c3d6a24ed8222p-1, -0x1.e1e0a76cb0685p-55},
    {0x1.caf42e73a4c7ep-1, -0x1.b5beee8bcee31p-55}, {0x1.d22e6a0197c03p-1, -0x1.32ae7bdaf1116p-55},
    {0x1.d985c89d041a3p-1, 0x1.8798de3138a56p-57},  {0x1.e0fabfbc702a4p-1, -0x1.8d0e700fcfb65p-56},
    {0x1.e88dc6afecfcp-1, -0x1.38e62149c16e2p-55},  {0x1.f03f56a88b5d8p-1, -0x1.bad3fd501a227p-55},
    {0x1.f80feabfeefa5p-1, -0x1.b60bbd08aac55p-55}, {0x1p+0, 0x0p+0},
    {0x1.04080ab55de39p+0, 0x1.7ab864b3e9045p-56},  {0x1.08205601127edp+0, -0x1.9c7d0bdf1516p-54},
    {0x1.0c49236829e8cp+0, -0x1.eb6980ce14da7p-55}, {0x1.1082b577d34edp+0, 0x1.f56c680678897p-54},
    {0x1.14cd4fc989cd6p+0, 0x1.1557a8671b89ep-54},  {0x1.192937074e0cdp+0, 0x1.a24f46336ea04p-54},
    {0x1.1d96b0eff0e79p+0, 0x1.e8ac7a4d3206cp-55},  {0x1.2216045b6f5cdp+0, -0x1.8c4a5df1ec7e5p-58},
    {0x1.26a7793f60164p+0, 0x1.5aeb9860044dp-55},   {0x1.2b4b58b372c79p+0, 0x1.404dd9f031676p-54},
    {0x1.3001ecf601af7p+0, 0x1.7ab912c69ffebp-61},  {0x1.34cb8170b5835p+0, 0x1.6a7062465be33p-55},
    {0x1.39a862bd3c106p+0, 0x1.7dd1a79cbd0fcp-54},  {0x1.3e98deaa11dccp+0, -0x1.5722108fefcffp-54},
    {0x1.439d443f5f159p+0, -0x1.1c5b2e8735a43p-56}, {0x1.48b5e3c3e8186p+0, 0x1.9d9ef0eda6eabp-54},
    {0x1.4de30ec211e6p+0, 0x1.3b5223eca1712p-56},   {0x1.5325180cfacf7p+0, 0x1.b28b660a648dap-54},
    {0x1.587c53c5a7afp+0, 0x1.3b0e93c017937p-55},   {0x1.5de9176045ff5p+0, 0x1.da89923298baap-55},
    {0x1.636bb9a983258p+0, 0x1.349cc31f7248dp-54},  {0x1.690492cbf9433p+0, -0x1.812833f7d6e43p-55},
    {0x1.6eb3fc55b1e76p+0, -0x1.2d8a6cc888d03p-54}};

} // namespace tessel::power_math::detail
