#include "quillet/format/common/header.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "quillet/error/compose.hpp"
#include "quillet/format/common/crypto.hpp"
#include "quillet/format/common/encoding.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::format::common::header {
namespace {

using error::compose;

std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

Result<void> check_length(std::uint64_t n, std::uint64_t header_xml_bytes) {
  if (n > header_xml_bytes)
    return error::fail(Error::limit("header_xml_bytes", n, header_xml_bytes));
  if (n % 2 != 0) return error::fail(Error::malformed("header XML length is not UTF-16LE aligned"));
  return {};
}

// NUL characters, then Unicode white space, off both ends.
std::string_view trim_header_text(std::string_view text) {
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  while (!text.empty()) {
    std::size_t pos = 0;
    char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    text.remove_prefix(pos);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// A walk over the element text with the few moves the grammar needs.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  [[nodiscard]] bool at_end() const { return pos >= text.size(); }
  [[nodiscard]] char peek() const { return text[pos]; }
  void skip_space() {
    while (!at_end() && is_space(peek())) ++pos;
  }
  std::string_view take_until(std::string_view stops) {
    std::size_t start = pos;
    while (!at_end() && !is_space(peek()) && stops.find(peek()) == std::string_view::npos) ++pos;
    return text.substr(start, pos - start);
  }
};

Result<void> parse_attribute(Cursor& cursor, std::vector<Attribute>& attributes,
                             std::uint64_t limit) {
  if (attributes.size() >= limit) {
    return error::fail(Error::limit("header_attributes", attributes.size() + 1, limit));
  }
  std::string_view name = cursor.take_until("=>");
  if (name.empty()) return error::fail(Error::malformed("empty header XML attribute name"));
  VORLANE_ASSIGN_OR_RETURN(std::string owned_name,
                           clone_header_text(name, "header attribute name"));
  for (const Attribute& existing : attributes) {
    if (existing.first == owned_name) {
      return error::fail(Error::malformed("duplicate exact header XML attribute"));
    }
  }
  cursor.skip_space();
  if (cursor.at_end() || cursor.peek() != '=') {
    return error::fail(Error::malformed("expected '=' in header xml attribute"));
  }
  ++cursor.pos;
  cursor.skip_space();
  if (cursor.at_end() || (cursor.peek() != '"' && cursor.peek() != '\'')) {
    return error::fail(Error::malformed("expected quoted header xml attribute"));
  }
  char quote = cursor.peek();
  std::size_t close = cursor.text.find(quote, cursor.pos + 1);
  if (close == std::string_view::npos) {
    return error::fail(Error::malformed("unterminated header xml attribute value"));
  }
  VORLANE_ASSIGN_OR_RETURN(
      std::string value, unescape_xml(cursor.text.substr(cursor.pos + 1, close - cursor.pos - 1)));
  VORLANE_TRY(limits::try_reserve_vec(attributes, 1, "header attributes"));
  attributes.emplace_back(std::move(owned_name), std::move(value));
  cursor.pos = close + 1;
  return {};
}

Result<void> parse_after_tag(Cursor& cursor, std::string_view name, bool self_closing) {
  cursor.skip_space();
  if (self_closing) {
    if (!cursor.at_end()) {
      return error::fail(Error::malformed("trailing content after top-level header tag"));
    }
    return {};
  }
  if (cursor.at_end()) return {};
  if (cursor.text.substr(cursor.pos, 2) != "</") {
    return error::fail(
        Error::malformed("content inside top-level header element is not supported"));
  }
  cursor.pos += 2;
  if (cursor.take_until(">") != name) {
    return error::fail(Error::malformed("mismatched top-level header closing tag"));
  }
  cursor.skip_space();
  if (cursor.at_end() || cursor.peek() != '>') {
    return error::fail(Error::malformed("malformed top-level header closing tag"));
  }
  ++cursor.pos;
  cursor.skip_space();
  if (!cursor.at_end()) {
    return error::fail(Error::malformed("trailing content after top-level header element"));
  }
  return {};
}

struct NumericForm {
  int base;
  const char* bad_entity;
  const char* bad_code_point;
};

Result<char32_t> numeric_reference(std::string_view digits, const NumericForm& form) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return error::fail(Error::malformed(form.bad_entity));
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (form.base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (form.base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return error::fail(Error::malformed(form.bad_entity));
    value = value * static_cast<std::uint64_t>(form.base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return error::fail(Error::malformed(form.bad_entity));
  }
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return error::fail(Error::malformed(form.bad_code_point));
  }
  return static_cast<char32_t>(value);
}

Result<char32_t> entity_value(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.starts_with("#x") || name.starts_with("#X")) {
    return numeric_reference(name.substr(2),
                             {16, "invalid hex xml entity", "invalid hex xml codepoint"});
  }
  if (name.starts_with("#")) {
    return numeric_reference(name.substr(1),
                             {10, "invalid decimal xml entity", "invalid decimal xml codepoint"});
  }
  return error::fail(Error::malformed("unsupported xml entity"));
}

bool yes_no(std::string_view value, bool& out) {
  if (equals_ascii_nocase(value, "yes")) {
    out = true;
    return true;
  }
  if (equals_ascii_nocase(value, "no")) {
    out = false;
    return true;
  }
  return false;
}

Result<std::uint8_t> encryption_value(std::string_view value) {
  if (equals_ascii_nocase(value, "yes")) return std::uint8_t{1};
  if (equals_ascii_nocase(value, "no")) return std::uint8_t{0};
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty())
    return error::fail(Error::malformed("header attribute Encrypted is malformed"));
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return error::fail(Error::malformed("header attribute Encrypted is malformed"));
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 255)
      return error::fail(Error::malformed("header attribute Encrypted is malformed"));
  }
  if (number >= 4) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string shown = {'0', 'x', kHex[number >> 4], kHex[number & 15]};
    return error::fail(Error::malformed_composed(
        compose("header attribute Encrypted contains unknown bits ", shown)));
  }
  return static_cast<std::uint8_t>(number);
}

Error conflicting(std::string_view wanted) {
  return Error::malformed_composed(compose("conflicting aliases for header attribute ", wanted));
}

}  // namespace

Result<descriptors::HeaderParse> parse_header(const source::FileSource& source,
                                              types::FileKind kind, const types::Limits& limits,
                                              bool verify_checksums,
                                              const std::shared_ptr<limits::MemoryBudget>& budget) {
  VORLANE_ASSIGN_OR_RETURN(auto length_reservation, budget->reserve(4));
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes length_bytes, source.read_exact_at(0, 4, "header length"));
  std::uint64_t n = big_endian_32(length_bytes);
  VORLANE_TRY(check_length(n, limits.header_xml_bytes));
  if (n + 8 > source.length()) {
    return error::fail(Error::truncated("header section", n + 8, source.length()));
  }
  VORLANE_ASSIGN_OR_RETURN(auto section_reservation, budget->reserve(n + 8));
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes section, source.read_exact_at(0, n + 8, "header section"));
  return parse_header_bytes_with_limits(section, kind, limits.header_xml_bytes,
                                        limits.header_attributes, verify_checksums, budget);
}

Result<descriptors::HeaderParse> parse_header_bytes_with_limits(
    std::span<const std::uint8_t> section, types::FileKind kind, std::uint64_t header_xml_bytes,
    std::uint64_t header_attributes, bool verify_checksums,
    const std::shared_ptr<limits::MemoryBudget>& budget) {
  if (section.size() < 4) return error::fail(Error::truncated("header length", 4, section.size()));
  std::uint64_t n = big_endian_32(section);
  VORLANE_TRY(check_length(n, header_xml_bytes));
  std::uint64_t estimate = 296 + 8 * n + 48 * std::min<std::uint64_t>(n / 4 + 1, header_attributes);
  VORLANE_ASSIGN_OR_RETURN(auto estimate_reservation, budget->reserve(estimate));
  std::uint64_t size = section.size();
  if (size < n + 4) return error::fail(Error::truncated("header xml", n, size - 4));
  if (size < n + 8) return error::fail(Error::truncated("header checksum", 4, size - n - 4));
  std::span<const std::uint8_t> xml = section.subspan(4, n);
  if (verify_checksums) {
    std::span<const std::uint8_t> sum = section.subspan(4 + n, 4);
    std::uint32_t stored =
        static_cast<std::uint32_t>(sum[0]) | static_cast<std::uint32_t>(sum[1]) << 8 |
        static_cast<std::uint32_t>(sum[2]) << 16 | static_cast<std::uint32_t>(sum[3]) << 24;
    std::uint32_t computed = crypto::adler32(xml);
    if (stored != computed) return error::fail(Error::checksum("header xml", stored, computed));
  }
  encoding::TextEncoding utf16{encoding::TextEncoding::Value::Utf16Le};
  VORLANE_ASSIGN_OR_RETURN(std::string decoded, utf16.decode(xml, "header xml"));
  VORLANE_ASSIGN_OR_RETURN(std::string text,
                           clone_header_text(trim_header_text(decoded), "header XML"));
  decoded.clear();
  decoded.shrink_to_fit();
  VORLANE_ASSIGN_OR_RETURN(auto tag, parse_single_tag(text, header_attributes));
  return build_header_section(kind, n, std::move(text), std::move(tag.first), std::move(tag.second),
                              estimate);
}

Result<std::pair<std::string, std::vector<Attribute>>> parse_single_tag(
    std::string_view text, std::uint64_t header_attributes) {
  if (text.empty() || text.front() != '<') {
    return error::fail(Error::malformed("header xml must start with '<'"));
  }
  Cursor cursor{text, 1};
  std::string_view name = cursor.take_until("/>");
  if (name.empty()) return error::fail(Error::malformed("empty top-level header tag"));
  VORLANE_ASSIGN_OR_RETURN(std::string owned_name, clone_header_text(name, "header tag name"));
  std::vector<Attribute> attributes;
  bool self_closing = false;
  while (true) {
    if (cursor.at_end()) return error::fail(Error::malformed("unterminated header xml tag"));
    cursor.skip_space();
    if (cursor.at_end()) return error::fail(Error::malformed("unterminated header xml tag"));
    if (cursor.peek() == '/') {
      if (cursor.pos + 1 >= text.size() || text[cursor.pos + 1] != '>') {
        return error::fail(Error::malformed("invalid self-closing header tag"));
      }
      cursor.pos += 2;
      self_closing = true;
      break;
    }
    if (cursor.peek() == '>') {
      ++cursor.pos;
      break;
    }
    VORLANE_TRY(parse_attribute(cursor, attributes, header_attributes));
  }
  VORLANE_TRY(parse_after_tag(cursor, owned_name, self_closing));
  return std::pair{std::move(owned_name), std::move(attributes)};
}

Result<std::string> unescape_xml(std::string_view raw) {
  VORLANE_ASSIGN_OR_RETURN(std::string out, limits::try_clone_string("", "header attribute value"));
  VORLANE_TRY(limits::try_reserve_text(out, raw.size(), "header attribute value"));
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    out.append(raw.substr(0, amp));
    if (amp == std::string_view::npos) break;
    std::size_t semicolon = raw.find(';', amp + 1);
    if (semicolon == std::string_view::npos) {
      return error::fail(Error::malformed("unterminated XML entity"));
    }
    VORLANE_ASSIGN_OR_RETURN(char32_t c, entity_value(raw.substr(amp + 1, semicolon - amp - 1)));
    vorlane_model::text::append_utf8(out, c);
    raw.remove_prefix(semicolon + 1);
  }
  return out;
}

Result<std::optional<std::string_view>> known_attribute(const std::vector<Attribute>& attributes,
                                                        std::string_view wanted) {
  std::optional<std::string_view> found;
  for (const Attribute& attribute : attributes) {
    if (!equals_ascii_nocase(attribute.first, wanted)) continue;
    if (!found) {
      found = attribute.second;
      continue;
    }
    if (*found != attribute.second) return error::fail(conflicting(wanted));
  }
  return found;
}

Result<std::optional<std::string>> clone_optional_attribute(
    const std::vector<Attribute>& attributes, std::string_view wanted) {
  VORLANE_ASSIGN_OR_RETURN(auto value, known_attribute(attributes, wanted));
  if (!value || value->empty()) return std::optional<std::string>();
  VORLANE_ASSIGN_OR_RETURN(std::string copy, clone_header_text(*value, wanted));
  return std::optional<std::string>(std::move(copy));
}

Result<bool> parse_known_bool(const std::vector<Attribute>& attributes, std::string_view wanted,
                              bool default_value) {
  std::optional<bool> found;
  for (const Attribute& attribute : attributes) {
    if (!equals_ascii_nocase(attribute.first, wanted)) continue;
    bool value = false;
    if (!yes_no(attribute.second, value)) {
      return error::fail(
          Error::malformed_composed(compose("header attribute ", wanted, " must be Yes or No")));
    }
    if (found && *found != value) return error::fail(conflicting(wanted));
    found = value;
  }
  return found.value_or(default_value);
}

Result<std::uint8_t> parse_known_encryption(const std::vector<Attribute>& attributes) {
  std::optional<std::uint8_t> found;
  for (const Attribute& attribute : attributes) {
    if (!equals_ascii_nocase(attribute.first, "Encrypted")) continue;
    VORLANE_ASSIGN_OR_RETURN(std::uint8_t value, encryption_value(attribute.second));
    if (found && *found != value) return error::fail(conflicting("Encrypted"));
    found = value;
  }
  return found.value_or(0);
}

Result<std::string> clone_header_text(std::string_view text, std::string_view what) {
  return limits::try_clone_string(text, what);
}

Result<descriptors::HeaderParse> build_header_section(types::FileKind kind,
                                                      std::uint64_t xml_length, std::string text,
                                                      std::string name,
                                                      std::vector<Attribute> attributes,
                                                      std::uint64_t retained_bytes) {
  std::string_view expected = kind == types::FileKind::Mdx ? "Dictionary" : "Library_Data";
  if (name != expected) return error::fail(Error::malformed("unexpected top-level header tag"));
  types::Header header;
  VORLANE_ASSIGN_OR_RETURN(auto generated, known_attribute(attributes, "GeneratedByEngineVersion"));
  if (!generated) return error::fail(Error::malformed("missing GeneratedByEngineVersion"));
  VORLANE_ASSIGN_OR_RETURN(header.generated_by_engine_version,
                           clone_header_text(*generated, "GeneratedByEngineVersion"));
  VORLANE_ASSIGN_OR_RETURN(auto required, known_attribute(attributes, "RequiredEngineVersion"));
  VORLANE_ASSIGN_OR_RETURN(header.required_engine_version,
                           required ? clone_header_text(*required, "RequiredEngineVersion")
                                    : clone_header_text(header.generated_by_engine_version,
                                                        "effective RequiredEngineVersion"));
  VORLANE_ASSIGN_OR_RETURN(header.encrypted, parse_known_encryption(attributes));
  VORLANE_ASSIGN_OR_RETURN(header.encoding, clone_optional_attribute(attributes, "Encoding"));
  VORLANE_ASSIGN_OR_RETURN(header.format, clone_optional_attribute(attributes, "Format"));
  VORLANE_ASSIGN_OR_RETURN(
      header.key_case_sensitive,
      parse_known_bool(attributes, "KeyCaseSensitive", kind == types::FileKind::Mdd));
  VORLANE_ASSIGN_OR_RETURN(header.strip_key, parse_known_bool(attributes, "StripKey", false));
  VORLANE_ASSIGN_OR_RETURN(header.description, clone_optional_attribute(attributes, "Description"));
  VORLANE_ASSIGN_OR_RETURN(header.title, clone_optional_attribute(attributes, "Title"));
  VORLANE_ASSIGN_OR_RETURN(header.creation_date,
                           clone_optional_attribute(attributes, "CreationDate"));
  header.xml = std::move(text);
  header.tag = std::move(name);
  header.attributes = std::move(attributes);
  descriptors::HeaderParse parse;
  parse.header = std::move(header);
  parse.header_end = xml_length + 8;
  parse.retained_bytes = retained_bytes;
  parse.range = {0, xml_length + 8};
  return parse;
}

}  // namespace quillet::format::common::header
