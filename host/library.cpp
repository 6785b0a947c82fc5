#include "tessel_host.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tessel::host {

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
