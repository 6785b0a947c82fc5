// The binary contract: the factory behind MP_GetFactory, the instances it makes, their
// interfaces and reference counts, and how long creation takes.
#include "call_watch.h"
#include "mp_factory_constants.h"
#include "validator.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tessel::validate {

namespace {

std::string code(std::int32_t r) {
  switch (r) {
  case mp::MP_RESULT_OK:
    return "MP_RESULT_OK";
  case mp::MP_RESULT_FAIL:
    return "MP_RESULT_FAIL";
  case mp::MP_RESULT_NOT_SUPPORTED:
    return "MP_RESULT_NOT_SUPPORTED";
  }
  return std::to_string(r);
}

// An identifier that differs from a known one in its last byte only.
mp::MpGuid nearly(mp::MpGuid g) {
  g.data4[7] ^= 0x01;
  return g;
}

void* const untouched = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x5A5A5A50u));

// Creates through the factory with the host each side needs; the object or null and the code.
struct Made {
  std::int32_t result;
  mp::IMpUnknown* object;
};
Made make(mp::IMpFactory* f, const std::u16string& id, std::int32_t subType, host::AudioHost& a,
          host::GuiHost& g) {
  void* out = untouched;
  mp::IMpUnknown* hostObject = subType == MP_SUB_TYPE_GUI ? static_cast<mp::IMpUnknown*>(&g)
                                                          : static_cast<mp::IMpUnknown*>(&a);
  WatchedCall watched(Call::MakeInstance);
  std::int32_t r = f->makeInstance(id.c_str(), subType, hostObject, &out);
  return {r, static_cast<mp::IMpUnknown*>(out)};
}

std::int32_t ownSide(const Context& c) {
  return c.target.gui() ? MP_SUB_TYPE_GUI : MP_SUB_TYPE_PROCESSOR;
}

void factoryCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  const host::Library& lib = c.lib();
  void* first = nullptr;
  void* second = nullptr;
  bool answered;
  {
    WatchedCall watched(Call::GetFactory);
    answered =
        lib.getFactory(&first) == mp::MP_RESULT_OK && lib.getFactory(&second) == mp::MP_RESULT_OK;
  }
  if (!answered) o.fail("MP_GetFactory does not answer MP_RESULT_OK");
  if (first != second) o.fail("two calls of MP_GetFactory hand out different objects");
  mp::IMpFactory* f = lib.factory();

  struct Query {
    const char* what;
    mp::MpGuid iid;
    bool answered;
  } queries[] = {
      {"IMpUnknown", mp::MP_IID_UNKNOWN, true},
      {"IMpFactory", mp::MP_IID_FACTORY, true},
      {"IMpPlugin", mp::MP_IID_PLUGIN, false},
      {"an identifier one byte away from IMpFactory", nearly(mp::MP_IID_FACTORY), false}};
  for (const auto& q : queries) {
    void* out = untouched;
    std::int32_t r = f->queryInterface(&q.iid, &out);
    if (q.answered && (r != mp::MP_RESULT_OK || out != static_cast<void*>(f)))
      o.fail(std::string("the factory does not answer ") + q.what + " with itself");
    if (!q.answered && (r != mp::MP_RESULT_NOT_SUPPORTED || out != nullptr))
      o.fail(std::string("the factory answers ") + q.what + ": " + code(r));
  }
  for (int i = 0; i < 3; ++i) {
    std::int32_t a = f->addRef(), r = f->release();
    if (a != mp::MP_FACTORY_ADD_REF_COUNT || r != mp::MP_FACTORY_RELEASE_COUNT)
      o.fail("the factory's addRef and release return " + std::to_string(a) + " and " +
             std::to_string(r) + ", not " + std::to_string(mp::MP_FACTORY_ADD_REF_COUNT) + " and " +
             std::to_string(mp::MP_FACTORY_RELEASE_COUNT));
  }

  std::int32_t version = 0;
  char16_t text[64];
  std::fill(std::begin(text), std::end(text), u'\xFFFF');
  std::int32_t r = f->describeBuild(&version, 64, text);
  const std::u16string expected = mp::MP_FACTORY_BUILD_TEXT;
  if (r != mp::MP_RESULT_OK || version != mp::MP_FACTORY_VERSION)
    o.fail("describeBuild gives " + code(r) + " and version " + std::to_string(version));
  if (std::u16string(text, expected.size()) != expected || text[expected.size()] != u'\0')
    o.fail("describeBuild writes another text than \"" + host::toUtf8(expected) + "\"");
  if (std::any_of(text + expected.size() + 1, std::end(text),
                  [](char16_t u) { return u != u'\xFFFF'; }))
    o.fail("describeBuild writes past its 19 characters");

  host::AudioHost a;
  host::GuiHost g;
  std::u16string id = host::toUtf16(c.d().id);
  std::int32_t side = ownSide(c);
  std::u16string upper = id;
  for (auto& u : upper)
    u = (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 32) : u;
  struct Refused {
    const char* what;
    std::u16string id;
    std::int32_t subType;
  } refused[] = {{"its identifier in capitals", upper, side},
                 {"its identifier with a trailing blank", id + u" ", side},
                 {"an empty identifier", u"", side},
                 {"sub-type 2", id, 2},
                 {"sub-type -1", id, -1}};
  for (const auto& q : refused) {
    if (q.id == id && q.subType == side) continue;
    Made m = make(f, q.id, q.subType, a, g);
    if (m.result != mp::MP_RESULT_NOT_SUPPORTED || m.object != nullptr) {
      o.fail(std::string("makeInstance with ") + q.what + " gives " + code(m.result) +
             (m.object && m.object != untouched ? " and an object" : ""));
      if (m.object && m.object != untouched) m.object->release();
    }
  }
  Made other = make(f, id, side == MP_SUB_TYPE_GUI ? MP_SUB_TYPE_PROCESSOR : MP_SUB_TYPE_GUI, a, g);
  if (other.result == mp::MP_RESULT_OK && other.object) {
    o.warn(std::string("the factory also makes a ") + (side == MP_SUB_TYPE_GUI ? "audio" : "GUI") +
           "-side instance, which the description does not offer");
    other.object->release();
  } else if (other.object != nullptr) {
    o.fail("makeInstance for the other side leaves its out-parameter set");
  }

  // A host without the services the module needs gets a failure, not an instance.
  host::AudioHost bareAudio;
  bareAudio.offerAudioLink = false;
  host::GuiHost bareGui;
  bareGui.offerServices = false;
  Made bare = make(f, id, side, bareAudio, bareGui);
  if (bare.result != mp::MP_RESULT_FAIL || bare.object != nullptr) {
    o.fail("makeInstance with a host that offers no services gives " + code(bare.result));
    if (bare.object && bare.object != untouched) bare.object->release();
  }

  Made m = make(f, id, side, a, g);
  if (m.result != mp::MP_RESULT_OK || !m.object || m.object == untouched)
    return o.fail("makeInstance for the described module gives " + code(m.result));
  std::int32_t count = m.object->addRef();
  m.object->release();
  if (count != 2) o.fail("a new instance has " + std::to_string(count - 1) + " references, not 1");
  if (m.object->release() != 0) o.fail("the host's one release does not destroy a new instance");
}

void instanceCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  host::AudioHost a;
  host::GuiHost g;
  bool gui = c.target.gui();
  Made m = make(c.lib().factory(), host::toUtf16(c.d().id), ownSide(c), a, g);
  if (m.result != mp::MP_RESULT_OK || !m.object || m.object == untouched)
    return o.fail("makeInstance gives " + code(m.result));
  mp::IMpUnknown* obj = m.object;
  auto count = [&] {
    std::int32_t n = obj->addRef();
    obj->release();
    return n - 1;
  };
  const mp::MpGuid own = gui ? mp::MP_IID_USER_INTERFACE : mp::MP_IID_PLUGIN;
  const mp::MpGuid other = gui ? mp::MP_IID_PLUGIN : mp::MP_IID_USER_INTERFACE;
  int expected = 1;
  struct {
    const char* what;
    mp::MpGuid iid;
  } answered[] = {{"IMpUnknown", mp::MP_IID_UNKNOWN},
                  {gui ? "IMpUserInterface" : "IMpPlugin", own}};
  for (const auto& q : answered) {
    void* out = nullptr;
    if (obj->queryInterface(&q.iid, &out) != mp::MP_RESULT_OK || out != static_cast<void*>(obj))
      o.fail(std::string("queryInterface for ") + q.what +
             " does not answer with the same address");
    else
      ++expected;
    if (count() != expected)
      o.fail("a successful queryInterface does not add exactly one reference");
  }
  for (const mp::MpGuid& iid : {other, nearly(own), mp::MP_IID_FACTORY}) {
    void* out = untouched;
    std::int32_t r = obj->queryInterface(&iid, &out);
    if (r != mp::MP_RESULT_NOT_SUPPORTED || out != nullptr)
      o.fail("queryInterface for an interface it does not have gives " + code(r) +
             (out ? " and a non-null pointer" : ""));
    if (r == mp::MP_RESULT_OK && out) obj->release();
  }
  if (count() != expected) o.fail("a refused queryInterface changes the reference count");
  if (gui) {
    auto* ui = static_cast<mp::IMpUserInterface*>(obj);
    if (ui->reservedSlot3() != mp::MP_RESULT_OK || ui->reservedSlot6(1, 2, 3) != mp::MP_RESULT_OK ||
        ui->reservedSlot7() != mp::MP_RESULT_OK || ui->reservedSlot8(4) != mp::MP_RESULT_OK)
      o.fail("an unused slot of IMpUserInterface does not return MP_RESULT_OK");
  } else {
    auto* p = static_cast<mp::IMpPlugin*>(obj);
    if (p->activate() != mp::MP_RESULT_OK) o.fail("activate does not return MP_RESULT_OK");
    if (p->auxiliaryCall(1, 2, 3) != mp::MP_RESULT_OK)
      o.fail("auxiliaryCall does not return MP_RESULT_OK");
  }
  for (int i = 1; i < expected; ++i)
    if (obj->release() == 0) return o.fail("release destroys the instance while references remain");
  if (obj->release() != 0) o.fail("the last release does not report 0");
  // An audio-side instance holds one reference to the host's services and gives it back.
  if (!gui && a.refs != 0)
    o.fail("the host's audio services keep " + std::to_string(a.refs) +
           " references after the instance is gone");
}

void createReleaseCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  host::AudioHost a;
  host::GuiHost g;
  std::u16string id = host::toUtf16(c.d().id);
  int cycles = 2 + c.scaled(2);
  std::vector<double> ms;
  for (int i = 0; i < cycles; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Made m = make(c.lib().factory(), id, ownSide(c), a, g);
    auto t1 = std::chrono::steady_clock::now();
    if (m.result != mp::MP_RESULT_OK || !m.object || m.object == untouched)
      return o.fail("creation " + std::to_string(i + 1) + " gives " + code(m.result));
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (m.object->release() != 0) o.fail("the host's release does not destroy the instance");
  }
  if (!c.target.gui() && a.refs != 0)
    o.fail("the host's audio services keep " + std::to_string(a.refs) + " references after " +
           std::to_string(cycles) + " instances are gone");
  double cold = ms.front();
  std::vector<double> warm(ms.begin() + 1, ms.end());
  std::sort(warm.begin(), warm.end());
  double median = warm[warm.size() / 2];
  char buf[96];
  std::snprintf(buf, sizeof buf, "created in %.3f ms cold, %.3f ms warm", cold, median);
  o.note(buf);
  // The host creates instances while the user patches; beyond this the user feels it.
  if (median > 50.0) o.warn(std::string(buf) + ", slow for a host that creates it while patching");
}

} // namespace

void addFactoryChecks(std::vector<Check>& out) {
  out.push_back(
      {"factory", Check::Library, false,
       "MP_GetFactory, the factory's interfaces, describeBuild and makeInstance's answers",
       factoryCheck});
  out.push_back({"instance", Check::Library, false,
                 "an instance's interfaces and reference counts, and the host's balanced",
                 instanceCheck});
  out.push_back({"create-release", Check::Library, false,
                 "instances created and released over and over, with the time creation takes",
                 createReleaseCheck, 3});
}

} // namespace tessel::validate
