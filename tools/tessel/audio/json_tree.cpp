#include "json_tree.h"

#include "core/inputs.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace tessel::cli {

namespace {

using json = nlohmann::ordered_json;
// The ordered object is a vector of its items: appended to directly, its keys found through an
// index of its own instead of a scan.
using Items = std::vector<std::pair<const std::string, json>>;

class TreeReader final : public json::json_sax_t {
public:
  explicit TreeReader(int maxDepth) : maxDepth_(static_cast<std::size_t>(maxDepth)) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    deepest();
    Open& o = open_.back();
    Items& items = o.value->get_ref<json::object_t&>();
    auto [at, fresh] = o.keys.try_emplace(k, items.size());
    ++steps_;
    if (fresh) items.emplace_back(std::move(k), nullptr);
    o.slot = &items[at->second].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 13: ..." without its tag;
    // a number no double holds comes as out_of_range.
    std::string what = e.what();
    std::size_t at = what.find("] ");
    throw UserError("not valid JSON: " + (at == std::string::npos ? what : what.substr(at + 2)));
  }

  json take() { return std::move(root_); }
  std::size_t steps() const { return steps_; }

private:
  struct Open {
    json* value;
    json* slot = nullptr; // an object's: where the value of its last key goes
    std::unordered_map<std::string, std::size_t> keys;
  };

  // As deep as the parser's callback counted: a value inside more than maxDepth containers.
  void deepest() const {
    if (open_.size() > maxDepth_)
      throw UserError("the patch nests deeper than " + std::to_string(maxDepth_) + " levels");
  }

  // Where a value goes: the root, the end of an array, or an object's last key.
  json* place(json&& v) {
    deepest();
    ++steps_;
    if (open_.empty()) return &(root_ = std::move(v));
    Open& o = open_.back();
    if (o.value->is_array()) {
      json::array_t& a = o.value->get_ref<json::array_t&>();
      a.push_back(std::move(v));
      return &a.back();
    }
    return &(*o.slot = std::move(v));
  }

  bool put(json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(json&& container) {
    json* value = place(std::move(container));
    open_.emplace_back();
    open_.back().value = value;
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t maxDepth_;
  json root_;
  std::vector<Open> open_;
  std::size_t steps_ = 0;
};

} // namespace

nlohmann::ordered_json readJsonTree(const std::string& text, int maxDepth, std::size_t* steps) {
  TreeReader reader(maxDepth);
  json::sax_parse(text, &reader, json::input_format_t::json, true, true);
  if (steps) *steps = reader.steps();
  return reader.take();
}

} // namespace tessel::cli
