#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/json/value.hpp"

namespace vorlane_model::json {

// Streaming JSON writer. Records write their keys in declaration order
// through it; the compact style has no white space at all, the pretty style
// indents by two blanks, puts ": " after keys and ends without a newline.
// Only '"', '\\' and U+0000..U+001F are escaped; '/' and non-ASCII text go
// out as they are. Writing cannot fail: bytes that are not well-formed UTF-8
// (a Linux file name, say) are written as U+FFFD, one per ill-formed
// sequence, in text and in values alike.
class JsonWriter {
 public:
  enum class Style { compact, pretty };

  explicit JsonWriter(std::string& out, Style style = Style::compact) : out_(&out), style_(style) {}
  // Builds `tree` itself instead of text, so that a record becomes a JSON
  // value without a round trip through text (whose reader has limits).
  explicit JsonWriter(Value& tree) : tree_(&tree) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  template <std::integral T>
  requires(!std::same_as<T, bool>) void integer(T value) {
    if (tree_ != nullptr) {
      put(Value(value));
      return;
    }
    before_value();
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out_->append(buffer, end);
  }
  // A JSON value as it is held: object keys come out in ascending byte order.
  void value(const Value& value);
  // Text that is already a complete JSON value in this writer's style (the
  // writer's own output); a value target parses it.
  void raw(std::string_view json_text);

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();
  // The value target: where the next value goes, and putting it there.
  Value* slot();
  void put(Value&& value);

  std::string* out_ = nullptr;
  Style style_ = Style::compact;
  // One byte per open container, innermost last: whether it has an item
  // yet. A few levels stay within the string itself, with no allocation.
  std::string frames_;
  bool after_key_ = false;
  Value* tree_ = nullptr;
  // The value target's open containers, innermost last; each is the last
  // element or a member of the one before, so none of them moves.
  std::vector<Value*> open_;
  std::string pending_key_;
};

// Appends `text` as a quoted JSON string with the escapes above, ill-formed
// UTF-8 as U+FFFD.
void append_quoted(std::string& out, std::string_view text);

// Compact text of a JSON value (keys in ascending byte order).
std::string compact_text(const Value& value);

}  // namespace vorlane_model::json
