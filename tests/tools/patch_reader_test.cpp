// The patch reader's JSON tree: what it makes of a text (keys in order, a key written twice,
// comments, nesting), and work bounded by the text's size for every shape of patch, however many
// objects or keys it holds.
#include "audio/json_tree.h"
#include "audio/patch_file.h"
#include "core/inputs.h"
#include "hostile_inputs.h"
#include "tool_run.h"

using namespace tessel;
using json = nlohmann::ordered_json;

namespace {

std::string refusal(const std::string& patch) {
  try {
    cli::readPatch(patch);
  } catch (const cli::UserError& e) {
    return e.what();
  }
  return "read";
}

// Each value, key and look-up is a step: a reader that scans an object or an array for each of
// its items takes about n * n / 2 of them where these take fewer than the text has bytes.
TEST(PatchReader, WorksInStepsBoundedByTheTextsSize) {
  const std::size_t n = 400000;
  using test::patchWithMany;
  auto same = [](const char* item) { return [item](std::size_t) { return std::string(item); }; };
  struct Case {
    const char* shape;
    std::string text;
    const char* refused; // what readPatch says of it
  } cases[] = {
      {"empty objects", patchWithMany(R"("changes": [)", n, same("{}"), "]}"),
       R"(a change needs "at", "pin" and "value": {})"},
      {"objects of unknown keys", patchWithMany(R"("changes": [)", n, same(R"({"x": 0})"), "]}"),
       R"(a change: unknown key "x")"},
      {"keys of one object",
       patchWithMany(R"("extra": {)", n,
                     [](std::size_t i) { return "\"k" + std::to_string(i) + "\": 0"; }, "}}"),
       R"(unknown key "extra")"},
      {"one key written again and again",
       patchWithMany(
           "", n, [](std::size_t i) { return "\"seed\": " + std::to_string(i); }, "}"),
       "read"},
      {"changes",
       patchWithMany(R"("changes": [)", n / 2,
                     [](std::size_t i) {
                       return R"({"at": )" + std::to_string(i % 2) +
                              R"(, "pin": "a:Gain", "value": 0.5})";
                     },
                     "]}"),
       "read"},
      {"arrays", patchWithMany(R"("outputs": [)", n, same("[]"), "]}"),
       "an output must be a text, not []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    std::size_t steps = 0;
    cli::readJsonTree(c.text, 16, &steps);
    EXPECT_GT(steps, n / 2);
    EXPECT_LT(steps, c.text.size());
    EXPECT_EQ(0u, refusal(c.text).find(c.refused)) << refusal(c.text);
  }
}

// What the tree holds: keys in the order written, a key written twice in its first place with its
// last value, comments taken as white space.
TEST(PatchReader, KeepsTheOrderWrittenAndTheLastValueOfAKeyWrittenTwice) {
  json j = cli::readJsonTree(
      "{\"b\": 1, /* a comment */ \"a\": [true, null, \"x\", -2, 3, 0.5], \"b\": {\"c\": 2}}\n"
      "// the end\n",
      16);
  EXPECT_EQ(R"({"b":{"c":2},"a":[true,null,"x",-2,3,0.5]})", j.dump());
  EXPECT_EQ(json(7), cli::readJsonTree("7", 16));
  cli::PatchPlan p = cli::readPatch(R"({"modules": {"z": {"plugin": "p"}, "y": {"plugin": "q"},
                                        "z": {"plugin": "r"}}})");
  ASSERT_EQ(2u, p.modules.size());
  EXPECT_EQ("z", p.modules[0].name);
  EXPECT_EQ("r", p.modules[0].plugin);
  EXPECT_EQ("y", p.modules[1].name);
}

// Sixteen containers inside the outermost may hold values; a seventeenth may be there, empty.
TEST(PatchReader, RefusesNestingPastItsDepthAndBrokenText) {
  auto nested = [](int depth, const std::string& inside) {
    return std::string(static_cast<std::size_t>(depth), '[') + inside +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  struct Case {
    std::string text, says;
  } cases[] = {
      {nested(16, "1"), ""},
      {nested(17, ""), ""},
      {nested(17, "1"), "the patch nests deeper than 16 levels"},
      {nested(18, ""), "the patch nests deeper than 16 levels"},
      {"{\"a\": \n  {\"b\": }}", "not valid JSON: parse error at line 2, column 9: syntax error "
                                 "while parsing value - unexpected '}'; expected '[', '{', or a "
                                 "literal"},
      {"[1e30048000]", "not valid JSON: number overflow parsing '1e30048000'"},
      {"{} {}", "not valid JSON: parse error at line 1, column 4: syntax error while parsing "
                "value - unexpected '{'; expected end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string said;
    try {
      cli::readJsonTree(c.text, 16);
    } catch (const cli::UserError& e) {
      said = e.what();
    }
    EXPECT_EQ(c.says, said);
  }
}

#if !defined(_WIN32)
// A key the patch names is quoted in the message as a terminal may show it.
TEST(PatchReader, QuotesWhatThePatchSaysWithItsControlsShown) {
  test::TempDir dir;
  auto file = dir.file("p\xc3\xa9.json", "{\"\\u001b]0;x\\u0007\\u001b[2J\": 1}");
  test::Ran r =
      test::runTessel({"patch", cli::textOf(file), "-o", cli::textOf(dir.path / "p.wav")});
  EXPECT_EQ(2, r.code);
  EXPECT_NE(std::string::npos, r.err.find("unknown key \"\\x1b]0;x\\x07\\x1b[2J\"")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find_first_of("\x1b\x07")) << r.err;
}
#endif

} // namespace
