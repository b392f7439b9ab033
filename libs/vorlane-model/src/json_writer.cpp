#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/writer.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_model::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Text and values hold well-formed UTF-8 only, so that what is written reads
// back and a value's own text form cannot fail.
template <class Use>
void with_well_formed(std::string_view text, Use use) {
  if (text::is_valid_utf8(text)) {
    use(text);
    return;
  }
  use(std::string_view(text::to_well_formed_utf8(text)));
}

void append_quoted_well_formed(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

// Whether none of the eight bytes at `bytes` is a control, a quote, a
// backslash or outside ASCII. Each test marks the high bit of every byte it
// holds for; a borrow only runs on from a byte that holds, so a word is
// marked exactly when one of its bytes is.
bool plain_word(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if ((word & kHighs) != 0) return false;
  auto has_below = [](std::uint64_t w, std::uint64_t n) {
    return ((w - kOnes * n) & ~w & kHighs) != 0;
  };
  return !has_below(word, 0x20) && !has_below(word ^ (kOnes * '"'), 1) &&
         !has_below(word ^ (kOnes * '\\'), 1);
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  // Keys, ids and most text are printable ASCII with nothing to escape:
  // they go out whole, without a second pass for UTF-8. Eight bytes are
  // checked at a time, the rest one by one.
  std::size_t checked = 0;
  while (checked + 8 <= text.size() && plain_word(text.data() + checked)) checked += 8;
  const bool plain =
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(checked), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
      });
  if (plain) {
    // Sized once and filled in place: the quotes and the text.
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* to = out.data() + at;
    to[0] = '"';
    if (!text.empty()) std::memcpy(to + 1, text.data(), text.size());
    to[text.size() + 1] = '"';
    return;
  }
  with_well_formed(text, [&out](std::string_view good) { append_quoted_well_formed(out, good); });
}

Value* JsonWriter::slot() {
  if (open_.empty()) return tree_;
  Value& parent = *open_.back();
  if (parent.is_array()) {
    parent.push_back(nullptr);
    return &parent.back();
  }
  return &parent[pending_key_];
}

void JsonWriter::put(Value&& value) {
  *slot() = std::move(value);
}

void JsonWriter::newline_indent() {
  out_->push_back('\n');
  out_->append(frames_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (frames_.empty()) return;
  if (frames_.back() != 0) out_->push_back(',');
  frames_.back() = 1;
  if (style_ == Style::pretty) newline_indent();
}

void JsonWriter::open(char bracket) {
  if (tree_ != nullptr) {
    Value* target = slot();
    *target = bracket == '{' ? Value::object() : Value::array();
    open_.push_back(target);
    return;
  }
  before_value();
  out_->push_back(bracket);
  frames_.push_back(0);
}

void JsonWriter::close(char bracket) {
  if (tree_ != nullptr) {
    open_.pop_back();
    return;
  }
  const bool had_items = frames_.back() != 0;
  frames_.pop_back();
  if (style_ == Style::pretty && had_items) newline_indent();
  out_->push_back(bracket);
}

void JsonWriter::begin_object() {
  open('{');
}
void JsonWriter::end_object() {
  close('}');
}
void JsonWriter::begin_array() {
  open('[');
}
void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::key(std::string_view name) {
  if (tree_ != nullptr) {
    with_well_formed(name, [this](std::string_view good) { pending_key_.assign(good); });
    return;
  }
  before_value();
  append_quoted(*out_, name);
  out_->push_back(':');
  if (style_ == Style::pretty) out_->push_back(' ');
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  if (tree_ != nullptr) {
    with_well_formed(text, [this](std::string_view good) { put(Value(std::string(good))); });
    return;
  }
  before_value();
  append_quoted(*out_, text);
}

void JsonWriter::boolean(bool value) {
  if (tree_ != nullptr) {
    put(Value(value));
    return;
  }
  before_value();
  *out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  if (tree_ != nullptr) {
    put(Value(nullptr));
    return;
  }
  before_value();
  *out_ += "null";
}

void JsonWriter::raw(std::string_view json_text) {
  if (tree_ != nullptr) {
    // The writer's own text, so no depth limit applies.
    ParseOptions own_text;
    own_text.max_depth = std::numeric_limits<std::size_t>::max();
    auto parsed = parse_value(json_text, own_text);
    put(parsed ? std::move(*parsed) : Value(nullptr));
    return;
  }
  before_value();
  out_->append(json_text);
}

void JsonWriter::value(const Value& value) {
  switch (value.type()) {
    case Value::value_t::object:
      begin_object();
      for (const auto& [name, member] : value.items()) {
        key(name);
        this->value(member);
      }
      end_object();
      return;
    case Value::value_t::array:
      begin_array();
      for (const auto& element : value) this->value(element);
      end_array();
      return;
    case Value::value_t::string:
      string(value.get_ref<const std::string&>());
      return;
    case Value::value_t::boolean:
      boolean(value.get<bool>());
      return;
    case Value::value_t::number_integer:
      integer(value.get<std::int64_t>());
      return;
    case Value::value_t::number_unsigned:
      integer(value.get<std::uint64_t>());
      return;
    case Value::value_t::number_float:
      if (tree_ != nullptr) {
        put(Value(value));
        return;
      }
      raw(value.dump());
      return;
    default:
      null();
      return;
  }
}

std::string compact_text(const Value& value) {
  std::string out;
  JsonWriter writer(out);
  writer.value(value);
  return out;
}

}  // namespace vorlane_model::json
