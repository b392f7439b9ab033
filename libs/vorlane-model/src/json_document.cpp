/*
 * Parses JSON text into a value tree and can record what the tree alone loses: which keys an
 * object repeated. parse_into makes its first checks, then nlohmann's SAX parser drives
 * StrictBuilder, where key() and slot() settle the place of each value before it is stored.
 * parse_document returns the tree with its RepeatedKeys, which Node consults later; parse_value
 * returns the bare tree. Repeats are filed under the object's address, so they hold for that very
 * tree and not for a copy.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vorlane_model/json/document.hpp"

namespace vorlane_model::json {

// A key given three times is added twice but listed once.
void RepeatedKeys::add(const Value::object_t* object, std::string key) {
  auto& keys = by_object_[object];
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
}

// Drops the records of objects inside a value about to be overwritten. Once those objects are
// freed, a new one could get the same address and inherit repeats it does not have.
void RepeatedKeys::forget_within(const Value& replaced) {
  if (by_object_.empty()) return;
  // An explicit list instead of recursion, so deep nesting uses no call stack.
  std::vector<const Value*> pending{&replaced};
  while (!pending.empty()) {
    const Value* value = pending.back();
    pending.pop_back();
    if (value->is_object()) by_object_.erase(&value->get_ref<const Value::object_t&>());
    if (value->is_structured()) {
      for (const auto& inner : *value) pending.push_back(&inner);
    }
  }
}

bool RepeatedKeys::contains(const Value::object_t* object, std::string_view key) const {
  auto it = by_object_.find(object);
  if (it == by_object_.end()) return false;
  return std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

bool Node::key_repeated(std::string_view key) const {
  // With no record to consult the answer is false, so a repeat goes unreported.
  if (repeated_ == nullptr || repeated_->empty() || !value_->is_object()) return false;
  return repeated_->contains(&value_->get_ref<const Value::object_t&>(), key);
}

std::optional<Node> Node::find(std::string_view key) const {
  if (!value_->is_object()) return std::nullopt;
  const auto& object = value_->get_ref<const Value::object_t&>();
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return child(it->second);
}

// The node must be an object holding key, since find()'s result is dereferenced without a test.
// Use find() where the key may be absent.
Node Node::member(std::string_view key) const {
  return *find(key);
}

// The node must be an array longer than index, which StructReader::field checks first.
Node Node::element(std::size_t index) const {
  return child((*value_)[index]);
}

namespace {

// Builds the value like nlohmann's DOM parser, but sees every key as it
// arrives, so repeated keys and nesting depth are caught here, and leaves
// out of the tree what the options' shape does not keep.
class StrictBuilder : public nlohmann::json_sax<Value> {
 public:
  StrictBuilder(Value& root, RepeatedKeys* repeated, const ParseOptions& options)
      : root_(root), repeated_(repeated), options_(options) {}

  bool null() override {
    return put([] { return Value(nullptr); });
  }
  bool boolean(bool value) override {
    return put([value] { return Value(value); });
  }
  bool number_integer(number_integer_t value) override {
    return put([value] { return Value(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return put([value] { return Value(value); });
  }
  bool number_float(number_float_t value, const string_t&) override {
    // JSON has no form for infinity or NaN, so neither may enter the tree.
    if (!std::isfinite(value)) return refuse("number out of range");
    return put([value] { return Value(value); });
  }
  bool string(string_t& value) override {
    return put([&value] { return Value(std::move(value)); });
  }
  bool binary(binary_t&) override { return refuse("unexpected binary value"); }

  bool start_object(std::size_t) override { return open(Value::value_t::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::value_t::array); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // A left-out container pushes no frame, so the top of the stack is an outer container that
    // must not be touched.
    if (skipped_depth_ > 0) return true;
    const Frame& frame = stack_.back();
    const KeptShape* shape = nullptr;
    // A null shape keeps every member; otherwise a member the shape does not list is dropped.
    if (frame.shape != nullptr) {
      const KeptMember* kept = find_member(*frame.shape, name);
      if (kept == nullptr) {
        // The empty slot lets the next value be parsed but not stored. Leaving the old slot in
        // place would overwrite the previous member. Dropped keys are not checked for repeats.
        pending_ = {};
        return true;
      }
      shape = kept->shape;
    }
    auto& members = frame.value->get_ref<Value::object_t&>();
    if (members.contains(name)) {
      if (options_.refuse_any_repeated_key) return refuse("duplicate key `" + name + "`");
      if (repeated_ != nullptr) {
        // Must run while the earlier value still exists, as it walks that value. In
        // {"a":{"b":1,"b":2},"a":3} the record of b goes and a is recorded.
        repeated_->forget_within(members[name]);
        repeated_->add(&members, name);
      }
    }
    // Creates the member as null if it is new. The pointer holds until its value arrives, since no
    // other key joins this object before then.
    pending_ = {&members[name], shape};
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // An open container of the tree and the shape it is kept at.
  struct Frame {
    Value* value;
    const KeptShape* shape;
    // Counts the array elements begun, dropped ones included, so positions follow the text.
    std::size_t elements = 0;
  };
  // Where the value now beginning goes and its shape; no value: it is left
  // out.
  struct Slot {
    Value* value = nullptr;
    const KeptShape* shape = nullptr;
  };

  static const KeptMember* find_member(const KeptShape& shape, std::string_view key) {
    for (const auto& member : shape.members) {
      if (member.key == key) return &member;
    }
    return nullptr;
  }

  // Call it once per value: inside an array it advances the counter and may add an element.
  Slot slot() {
    if (stack_.empty()) return {&root_, options_.keep};
    Frame& parent = stack_.back();
    // In an object the place was already set by key(), which comes before its value.
    if (!parent.value->is_array()) return pending_;
    const std::size_t index = parent.elements++;
    const KeptShape* shape = nullptr;
    // The first elements have shapes of their own by position; later ones are dropped or share one
    // shape. With two positions and drop_elements set, [1,2,3] keeps 1 and 2.
    if (parent.shape != nullptr) {
      if (index < parent.shape->positions.size()) {
        shape = parent.shape->positions[index];
      } else if (parent.shape->drop_elements) {
        return {};
      } else {
        shape = parent.shape->elements;
      }
    }
    // The null placeholder gives the value an address to be written to. Open frames may keep that
    // pointer, because this array grows again only after the inner container has closed.
    parent.value->push_back(nullptr);
    return {&parent.value->back(), shape};
  }
  template <class Make>
  bool put(Make make) {
    // Has to come before slot(), which would otherwise advance a counter of the outer container.
    if (skipped_depth_ > 0) return true;
    if (Value* target = slot().value) *target = make();
    return true;
  }
  bool open(Value::value_t kind) {
    // Left-out containers count as well, so dropping content does not loosen the limit. With
    // max_depth 2, [[1]] parses and [[[1]]] is refused.
    if (stack_.size() + skipped_depth_ >= options_.max_depth) {
      return refuse("recursion limit exceeded");
    }
    if (skipped_depth_ > 0) return ++skipped_depth_, true;
    const Slot target = slot();
    // From here skipped_depth_ counts the nested containers, and close() brings it back to 0 at
    // the matching end.
    if (target.value == nullptr) return skipped_depth_ = 1, true;
    *target.value = Value(kind);
    stack_.push_back({target.value, target.shape});
    return true;
  }
  bool close() {
    // Nothing was pushed for a left-out container, so nothing may be popped.
    if (skipped_depth_ > 0) return --skipped_depth_, true;
    stack_.pop_back();
    return true;
  }
  bool refuse(std::string message) {
    // The first message is kept, since it names the cause that stopped the parse.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The root and the options are held by reference and must outlive the builder.
  Value& root_;
  RepeatedKeys* repeated_;
  const ParseOptions& options_;
  std::vector<Frame> stack_;
  // Set by key() and used by the value that follows it.
  Slot pending_;
  // The depth inside a container left out, 0 outside one.
  std::size_t skipped_depth_ = 0;
  std::string error_;
};

JsonResult<void> parse_into(std::string_view text, Value& root, RepeatedKeys* repeated,
                            const ParseOptions& options) {
  // nlohmann skips a UTF-8 byte-order mark silently; our readers refuse it.
  if (text.starts_with("\xEF\xBB\xBF")) return json_fail("expected value at line 1 column 1");
  // nlohmann's lexer takes a NUL byte for the end of the input and would
  // ignore whatever follows it; no JSON text holds one, inside a string or out.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return json_fail("NUL byte at offset " + std::to_string(nul));
  }
  StrictBuilder builder(root, repeated, options);
  bool ok = false;
  try {
    // The last argument makes the parse strict: text after the value is an error, so "1 2" fails.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    // Exceptions raised while parsing or building, such as a failed allocation, become an error
    // result.
    return json_fail(ex.what());
  }
  if (!ok) return json_fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return {};
}

}  // namespace

JsonResult<Document> parse_document(std::string_view text, const ParseOptions& options) {
  Document document;
  auto parsed = parse_into(text, *document.root_, &document.repeated_, options);
  if (!parsed) return std::unexpected(parsed.error());
  return document;
}

// Passes no record for repeats, so the last value of a repeated key wins without notice unless
// refuse_any_repeated_key is set.
JsonResult<Value> parse_value(std::string_view text, const ParseOptions& options) {
  Value root;
  auto parsed = parse_into(text, root, nullptr, options);
  if (!parsed) return std::unexpected(parsed.error());
  return root;
}

}  // namespace vorlane_model::json
