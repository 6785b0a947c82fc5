// The factory behind MP_GetFactory, one rule per check: the one object it is, the interfaces it
// answers, its reference counts, describeBuild, and what makeInstance refuses, warns of, fails
// and makes.
#include "call_watch.h"
#include "factory_calls.h"
#include "mp_factory_constants.h"
#include "validator.h"

#include <algorithm>

namespace tessel::validate {

namespace {

void singletonCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  const host::Library& lib = c.lib();
  void* first = nullptr;
  void* second = nullptr;
  bool answered;
  {
    // The inner scope puts just the two MP_GetFactory calls under their own kind of watch and ends
    // it before the answers are judged.
    WatchedCall watched(Call::GetFactory);
    // The second call is made only when the first succeeds; otherwise `second` stays null.
    answered =
        lib.getFactory(&first) == mp::MP_RESULT_OK && lib.getFactory(&second) == mp::MP_RESULT_OK;
  }
  if (!answered) o.fail("MP_GetFactory does not answer MP_RESULT_OK");
  if (first != second) o.fail("two calls of MP_GetFactory hand out different objects");
}

// Each row pairs an identifier with whether the factory must answer it. The last row is almost the
// factory's own, so a comparison that looks at only some of the bytes is caught.
void interfacesCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  mp::IMpFactory* f = c.lib().factory();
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
    // The out-parameter starts as a marker because the factory must write it either way: itself
    // when it answers, null when it refuses. Leaving it alone fails in both cases.
    void* out = untouched;
    std::int32_t r = f->queryInterface(&q.iid, &out);
    if (q.answered && (r != mp::MP_RESULT_OK || out != static_cast<void*>(f)))
      o.fail(std::string("the factory does not answer ") + q.what + " with itself");
    if (!q.answered && (r != mp::MP_RESULT_NOT_SUPPORTED || out != nullptr))
      o.fail(std::string("the factory answers ") + q.what + ": " + resultName(r));
  }
}

void refcountCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  mp::IMpFactory* f = c.lib().factory();
  for (int i = 0; i < 3; ++i) {
    // The two calls run in this order, being initialised from left to right. Every round expects
    // the same two constants, so a factory that really counts its references does not pass.
    std::int32_t a = f->addRef(), r = f->release();
    if (a != mp::MP_FACTORY_ADD_REF_COUNT || r != mp::MP_FACTORY_RELEASE_COUNT)
      o.fail("the factory's addRef and release return " + std::to_string(a) + " and " +
             std::to_string(r) + ", not " + std::to_string(mp::MP_FACTORY_ADD_REF_COUNT) + " and " +
             std::to_string(mp::MP_FACTORY_RELEASE_COUNT));
  }
}

void describeBuildCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  std::int32_t version = 0;
  char16_t text[64];
  // The whole buffer is filled with a marker first, so that a write beyond the text can be seen
  // afterwards.
  std::fill(std::begin(text), std::end(text), u'\xFFFF');
  std::int32_t r = c.lib().factory()->describeBuild(&version, 64, text);
  const std::u16string expected = mp::MP_FACTORY_BUILD_TEXT;
  if (r != mp::MP_RESULT_OK || version != mp::MP_FACTORY_VERSION)
    o.fail("describeBuild gives " + resultName(r) + " and version " + std::to_string(version));
  // Compares a fixed number of units and then tests the terminator, so a missing zero cannot send
  // the comparison past the buffer. For a text of 5 units, text[5] must be zero and text[6] to
  // text[63] must still hold the marker.
  if (std::u16string(text, expected.size()) != expected || text[expected.size()] != u'\0')
    o.fail("describeBuild writes another text than \"" + host::toUtf8(expected) + "\"");
  if (std::any_of(text + expected.size() + 1, std::end(text),
                  [](char16_t u) { return u != u'\xFFFF'; }))
    o.fail("describeBuild writes past its 19 characters");
}

void refusesCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  host::AudioHost a;
  host::GuiHost g;
  std::u16string id = host::toUtf16(c.d().id);
  std::int32_t side = ownSide(c);
  std::u16string upper = id;
  // Changes the ASCII letters a to z only: 'a' is 97 and becomes 65, 'A'. Digits, signs and other
  // characters stay, so an identifier without small letters comes out unchanged.
  for (auto& u : upper)
    u = (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 32) : u;
  // Each row changes one thing, the identifier or the sub-type, and keeps the other right, so a
  // failure points to a single cause.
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
    // When capitals change nothing, the first row is the module's real identifier and side, which
    // the factory must accept, so it is passed over.
    if (q.id == id && q.subType == side) continue; // an identifier in capitals already
    Made m = make(c.lib().factory(), q.id, q.subType, a, g);
    // Both halves count: the result must say not supported and the out-parameter must be null.
    if (m.result != mp::MP_RESULT_NOT_SUPPORTED || m.object != nullptr) {
      o.fail(std::string("makeInstance with ") + q.what + " gives " + resultName(m.result) +
             (m.madeOne() ? " and an object" : ""));
      // An instance made against the rule is still given back, while the hosts it was made with
      // are alive.
      if (m.madeOne()) m.object->release();
    }
  }
}

// A side the description does not offer is one no host asks for: a warning, not a failure.
void otherSideCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  host::AudioHost a;
  host::GuiHost g;
  std::int32_t side = ownSide(c);
  // Asks for the opposite of the module's own side with the right identifier. An instance gives a
  // warning, an object pointer without a successful result is a failure, and a refusal that leaves
  // null passes silently.
  Made other = make(c.lib().factory(), host::toUtf16(c.d().id),
                    side == MP_SUB_TYPE_GUI ? MP_SUB_TYPE_PROCESSOR : MP_SUB_TYPE_GUI, a, g);
  if (other.result == mp::MP_RESULT_OK && other.object) {
    o.warn(std::string("the factory also makes a ") + (side == MP_SUB_TYPE_GUI ? "audio" : "GUI") +
           "-side instance, which the description does not offer");
    other.object->release();
  } else if (other.object != nullptr) {
    o.fail("makeInstance for the other side leaves its out-parameter set");
  }
}

// A host without the services the module needs gets a failure, not an instance.
void bareHostCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  // Both hosts are stripped, although the module has one side, so the check needs no branch on
  // which of them will be asked.
  host::AudioHost bareAudio;
  bareAudio.offerAudioLink = false;
  host::GuiHost bareGui;
  bareGui.offerServices = false;
  Made bare = make(c.lib().factory(), host::toUtf16(c.d().id), ownSide(c), bareAudio, bareGui);
  // The identifier and side are right here, so the expected result is MP_RESULT_FAIL, not the
  // MP_RESULT_NOT_SUPPORTED that refusesCheck wants.
  if (bare.result != mp::MP_RESULT_FAIL || bare.object != nullptr) {
    o.fail("makeInstance with a host that offers no services gives " + resultName(bare.result));
    if (bare.madeOne()) bare.object->release();
  }
}

void newInstanceCheck(Context& c, Outcome& o) {
  WatchedCall watched(Call::Interfaces);
  host::AudioHost a;
  host::GuiHost g;
  Made m = make(c.lib().factory(), host::toUtf16(c.d().id), ownSide(c), a, g);
  // Returns at once, since without an object there are no references to count.
  if (m.result != mp::MP_RESULT_OK || !m.madeOne())
    return o.fail("makeInstance for the described module gives " + resultName(m.result));
  // addRef returns the count after adding, so a new instance with one reference gives 2, and 3
  // would mean it was made with two. The release that follows takes the extra reference back.
  std::int32_t count = m.object->addRef();
  m.object->release();
  if (count != 2) o.fail("a new instance has " + std::to_string(count - 1) + " references, not 1");
  // This release is the test and the clean-up in one: it must return 0, and the object must not be
  // used after it.
  if (m.object->release() != 0) o.fail("the host's one release does not destroy a new instance");
}

} // namespace

// Each rule a check of its own, all named factory-..., so `--only factory` runs them together.
void addFactoryChecks(std::vector<Check>& out) {
  // Every entry below shares this need and leaves the number at the end to Check's default. A new
  // rule must keep the name prefix, or `--only factory` will pass it over.
  const Check::Needs lib = Check::Library;
  out.push_back({"factory-singleton", lib, false,
                 "MP_GetFactory answers MP_RESULT_OK, with the same object every call",
                 singletonCheck});
  out.push_back({"factory-interfaces", lib, false,
                 "the factory answers IMpUnknown and IMpFactory with itself, and nothing else",
                 interfacesCheck});
  out.push_back({"factory-refcount", lib, false,
                 "the factory's addRef and release return 16 and 1, however often called",
                 refcountCheck});
  out.push_back({"factory-build-info", lib, false,
                 "describeBuild's result, version and text, and nothing past the text",
                 describeBuildCheck});
  out.push_back({"factory-refuses", lib, false,
                 "makeInstance refuses identifiers not exactly the module's, and sub-types but 0 "
                 "and 1",
                 refusesCheck});
  out.push_back({"factory-other-side", lib, false,
                 "no instance of the side the description does not offer", otherSideCheck});
  out.push_back({"factory-bare-host", lib, false,
                 "makeInstance fails for a host that offers no services", bareHostCheck});
  out.push_back({"factory-new-instance", lib, false,
                 "the module made with one reference, which the host's release ends",
                 newInstanceCheck});
}

} // namespace tessel::validate
