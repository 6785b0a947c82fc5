// What the factory says about itself beside its interface. These are the values every build of
// these modules has given, and hosts may have recorded them: no host acts on them, but a host
// must see the same factory from every build, so they never change.
#pragma once

#include <cstdint>

namespace mp {

// describeBuild: the framework version and the build text, 18 units and a terminator.
inline constexpr std::int32_t MP_FACTORY_VERSION = 30000;
inline constexpr char16_t MP_FACTORY_BUILD_TEXT[] = u"GCC Compiler V1002";

// The factory is not reference counted (it lives as long as the library): addRef and release
// return these fixed counts and change nothing.
inline constexpr std::int32_t MP_FACTORY_ADD_REF_COUNT = 16;
inline constexpr std::int32_t MP_FACTORY_RELEASE_COUNT = 1;

} // namespace mp
