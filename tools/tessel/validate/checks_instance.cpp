// The instances the factory makes: their interfaces and reference counts, the host's references
// they give back, and how long creation takes.
#include "call_watch.h"
#include "factory_calls.h"
#include "validator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tessel::validate {

namespace {

// Follows the reference count from creation to destruction, with expected as the count the
// instance should have. Each step relies on the one before, so the order matters.
void instanceCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  host::AudioHost a;
  host::GuiHost g;
  bool gui = c.target.gui();
  // The hosts are declared before this call and outlive the instance, which may use them until its
  // last release.
  Made m = make(c.lib().factory(), host::toUtf16(c.d().id), ownSide(c), a, g);
  if (m.result != mp::MP_RESULT_OK || !m.madeOne())
    return o.fail("makeInstance gives " + resultName(m.result));
  mp::IMpUnknown* obj = m.object;
  // There is no call to read the count, so it is taken from addRef, which returns the new one: a
  // count of 1 gives 2, release brings it back, and 1 is returned.
  auto count = [&] {
    std::int32_t n = obj->addRef();
    obj->release();
    return n - 1;
  };
  const mp::MpGuid own = gui ? mp::MP_IID_USER_INTERFACE : mp::MP_IID_PLUGIN;
  const mp::MpGuid other = gui ? mp::MP_IID_PLUGIN : mp::MP_IID_USER_INTERFACE;
  // Creation gives the caller one reference. Both queries below answered correctly bring it to 3.
  int expected = 1;
  struct {
    const char* what;
    mp::MpGuid iid;
  } answered[] = {{"IMpUnknown", mp::MP_IID_UNKNOWN},
                  {gui ? "IMpUserInterface" : "IMpPlugin", own}};
  for (const auto& q : answered) {
    void* out = nullptr;
    // The object must answer with its own address, so a pointer to another subobject fails as well
    // as a refusal. Only a correct answer raises expected.
    if (obj->queryInterface(&q.iid, &out) != mp::MP_RESULT_OK || out != static_cast<void*>(obj))
      o.fail(std::string("queryInterface for ") + q.what +
             " does not answer with the same address");
    else
      ++expected;
    if (count() != expected)
      o.fail("a successful queryInterface does not add exactly one reference");
  }
  for (const mp::MpGuid& iid : {other, nearly(own), mp::MP_IID_FACTORY}) {
    // Starts as a marker that is not null, to show whether a refusal really clears the pointer or
    // just leaves it alone.
    void* out = untouched;
    std::int32_t r = obj->queryInterface(&iid, &out);
    if (r != mp::MP_RESULT_NOT_SUPPORTED || out != nullptr)
      o.fail("queryInterface for an interface it does not have gives " + resultName(r) +
             (out ? " and a non-null pointer" : ""));
    // A wrongly granted interface came with a reference; it is given back so that the count below
    // is judged on its own.
    if (r == mp::MP_RESULT_OK && out) obj->release();
  }
  if (count() != expected) o.fail("a refused queryInterface changes the reference count");
  if (gui) {
    // The cast relies on own above: the side the instance was made for decides which interface the
    // object is.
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
  // Gives back all references but one. With expected at 3 that is two releases, neither of which
  // may report 0. If one does, the object is gone and must not be touched again, hence the return.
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
  // The first creation is the cold one, so at least two are needed for a warm figure; the median
  // below would otherwise index an empty list.
  int cycles = 2 + c.scaled(2);
  std::vector<double> ms;
  for (int i = 0; i < cycles; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Made m = make(c.lib().factory(), id, ownSide(c), a, g);
    // Taken before the release, so the figure is creation alone.
    auto t1 = std::chrono::steady_clock::now();
    if (m.result != mp::MP_RESULT_OK || !m.madeOne())
      return o.fail("creation " + std::to_string(i + 1) + " gives " + resultName(m.result));
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // The creator holds the only reference, so a single release must report 0. Anything else means
    // the instance kept a reference to itself.
    if (m.object->release() != 0) o.fail("the host's release does not destroy the instance");
  }
  // Checked once after all cycles, so a leak shows multiplied: one reference lost in each of 4
  // cycles reads as 4.
  if (!c.target.gui() && a.refs != 0)
    o.fail("the host's audio services keep " + std::to_string(a.refs) + " references after " +
           std::to_string(cycles) + " instances are gone");
  double cold = ms.front();
  std::vector<double> warm(ms.begin() + 1, ms.end());
  std::sort(warm.begin(), warm.end());
  // The median, so that one creation held up by the system does not decide the result. Three warm
  // times take the second; four take the third, the upper of the middle two.
  double median = warm[warm.size() / 2];
  char buf[96];
  std::snprintf(buf, sizeof buf, "created in %.3f ms cold, %.3f ms warm", cold, median);
  o.note(buf);
  // The host creates instances while the user patches; beyond this the user feels it.
  if (median > 50.0) o.warn(std::string(buf) + ", slow for a host that creates it while patching");
}

} // namespace

// Check::Library runs these for both sides; ownSide(c) picks which kind of instance the factory is
// asked for.
void addInstanceChecks(std::vector<Check>& out) {
  out.push_back({"instance", Check::Library, false,
                 "an instance's interfaces and reference counts, and the host's balanced",
                 instanceCheck});
  out.push_back({"create-release", Check::Library, false,
                 "instances created and released over and over, with the time creation takes",
                 createReleaseCheck, 3});
}

} // namespace tessel::validate
