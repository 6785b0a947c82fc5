/*
 * Finds the running program's folder and loads a deliverable up to the point where its factory is
 * ready. The constructor makes the path absolute, opens the library, looks up MP_GetFactory and
 * asks its object for IMpFactory; a failure at any of these last three steps throws. Objects made
 * by the factory run code from the library, so they must be released before the Library is
 * destroyed.
 */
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

namespace {

// The loaders take a bare name as one to search for among the system's libraries; the file meant
// is the one in the current folder.
std::filesystem::path loadable(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code form does not throw for a failed lookup; the path is then used as it was given.
  std::filesystem::path full = std::filesystem::absolute(file, ec);
  return ec ? file : full;
}

std::string text(const std::filesystem::path& p) {
  // u8string returns a different string type from C++20 on; copying by iterators works with both.
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

} // namespace

Library::Library(const std::filesystem::path& file) : path_(loadable(file)) {
#if defined(_WIN32)
  HMODULE h = LoadLibraryW(path_.wstring().c_str());
  if (!h) throw std::runtime_error("cannot load " + text(path_));
  handle_ = h;
  getFactory_ = reinterpret_cast<std::int32_t(MP_STDCALL*)(void**)>(
      reinterpret_cast<void*>(GetProcAddress(h, "MP_GetFactory")));
#else
  // RTLD_NOW resolves function symbols here, so a missing one fails the load instead of a later
  // call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error("cannot load " + text(path_) + ": " + dlerror());
  getFactory_ = reinterpret_cast<std::int32_t (*)(void**)>(dlsym(handle_, "MP_GetFactory"));
#endif
  void* object = nullptr;
  if (!getFactory_ || getFactory(&object) != mp::MP_RESULT_OK || !object) {
    // A constructor that throws gets no destructor call, so the library must be closed by hand
    // here and below.
    unload();
    throw std::runtime_error(text(path_) + " has no usable MP_GetFactory");
  }
  // The host's IMpUnknown -> IMpFactory step; the factory's reference counts are no-ops.
  auto* unknown = static_cast<mp::IMpUnknown*>(object);
  void* f = nullptr;
  unknown->queryInterface(&mp::MP_IID_FACTORY, &f);
  factory_ = static_cast<mp::IMpFactory*>(f);
  if (!factory_) {
    unload();
    throw std::runtime_error(text(path_) + ": the factory does not answer IMpFactory");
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
  // Clearing the handle makes a second call do nothing.
  handle_ = nullptr;
}

// getFactory_ needs no null check, since the constructor throws without it.
std::int32_t Library::getFactory(void** object) const { return getFactory_(object); }

} // namespace tessel::host
