#include "tessel_host.h"
#include "mp_utf8.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tessel::host {

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    mp::appendUtf8(out, c);
  }
  return out;
}

std::u16string toUtf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::filesystem::path executableDir() {
#if defined(_WIN32)
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
#else
  return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}

Library::Library(const std::filesystem::path& file) : path_(file) {
#if defined(_WIN32)
  HMODULE h = LoadLibraryW(file.wstring().c_str());
  if (!h) throw std::runtime_error("cannot load " + file.string());
  handle_ = h;
  getFactory_ = reinterpret_cast<std::int32_t(MP_STDCALL*)(void**)>(
      reinterpret_cast<void*>(GetProcAddress(h, "MP_GetFactory")));
#else
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error("cannot load " + file.string() + ": " + dlerror());
  getFactory_ = reinterpret_cast<std::int32_t (*)(void**)>(dlsym(handle_, "MP_GetFactory"));
#endif
  void* object = nullptr;
  if (!getFactory_ || getFactory(&object) != mp::MP_RESULT_OK || !object) {
    unload();
    throw std::runtime_error(file.string() + " has no usable MP_GetFactory");
  }
  // The host's IMpUnknown -> IMpFactory step; the factory's reference counts are no-ops.
  auto* unknown = static_cast<mp::IMpUnknown*>(object);
  void* f = nullptr;
  unknown->queryInterface(&mp::MP_IID_FACTORY, &f);
  factory_ = static_cast<mp::IMpFactory*>(f);
  if (!factory_) {
    unload();
    throw std::runtime_error(file.string() + ": the factory does not answer IMpFactory");
  }
}

Library::~Library() { unload(); }

void Library::unload() {
  if (!handle_) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

std::int32_t Library::getFactory(void** object) const { return getFactory_(object); }

} // namespace tessel::host
