#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorlane_model/json/json_error.hpp"
#include "vorlane_model/json/kept_shape.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_model::json {

struct ParseOptions {
  // Containers nested deeper than this are refused.
  std::size_t max_depth = 127;
  // Module packages refuse a repeated key anywhere, not only where a record
  // reads it.
  bool refuse_any_repeated_key = false;
  // What of the text the reader will look at (null: all of it); the rest is
  // parsed but left out of the tree.
  const KeptShape* keep = nullptr;
};

// Keys that a parsed text repeated, per object, so that a record reader can
// refuse a repeated known key while unknown ones stay harmless. The value
// keeps the last occurrence of a repeated key.
class RepeatedKeys {
 public:
  void add(const Value::object_t* object, std::string key);
  // Drops what was recorded for the objects inside `replaced`, a value that a
  // repeated key is about to overwrite: their addresses may be reused by
  // objects parsed later, which must not inherit the records.
  void forget_within(const Value& replaced);
  [[nodiscard]] bool contains(const Value::object_t* object, std::string_view key) const;
  [[nodiscard]] bool empty() const { return by_object_.empty(); }

 private:
  std::unordered_map<const Value::object_t*, std::vector<std::string>> by_object_;
};

// A cursor into JSON being read. `buffered` marks content that an outer
// reader buffered first (flattened record bodies), where the enumerations
// that allow it also take `{}` as a unit variant's value.
class Node {
 public:
  explicit Node(const Value& value, const RepeatedKeys* repeated = nullptr, bool buffered = false)
      : value_(&value), repeated_(repeated), buffered_(buffered) {}

  [[nodiscard]] const Value& value() const { return *value_; }
  [[nodiscard]] bool buffered() const { return buffered_; }
  [[nodiscard]] bool key_repeated(std::string_view key) const;
  // The member `key` of an object node, or none when it is absent.
  [[nodiscard]] std::optional<Node> find(std::string_view key) const;
  [[nodiscard]] Node member(std::string_view key) const;  // key must exist
  [[nodiscard]] Node element(std::size_t index) const;    // index must exist
  [[nodiscard]] Node child(const Value& inner) const { return Node(inner, repeated_, buffered_); }
  [[nodiscard]] Node as_buffered() const { return Node(*value_, repeated_, true); }

 private:
  const Value* value_;
  const RepeatedKeys* repeated_;
  bool buffered_;
};

// A whole JSON text, parsed: UTF-8 only, no byte-order mark, no NUL byte
// anywhere, only white space after the value, nesting within the limit.
class Document {
 public:
  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  [[nodiscard]] Node root(bool buffered = false) const {
    return Node(*root_, &repeated_, buffered);
  }
  [[nodiscard]] const Value& value() const { return *root_; }

 private:
  friend JsonResult<Document> parse_document(std::string_view, const ParseOptions&);
  // Boxed so that the object addresses recorded in `repeated_` survive moves.
  std::unique_ptr<Value> root_ = std::make_unique<Value>();
  RepeatedKeys repeated_;
};

[[nodiscard]] JsonResult<Document> parse_document(std::string_view text,
                                                  const ParseOptions& options = {});

// Parses into a plain value (repeated keys: the last one wins, as in any JSON
// value), with the same refusals as parse_document.
[[nodiscard]] JsonResult<Value> parse_value(std::string_view text,
                                            const ParseOptions& options = {});

}  // namespace vorlane_model::json
