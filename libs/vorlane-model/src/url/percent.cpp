/*
 * Percent-encodes the bytes that a given part of a URL may not hold, and decodes such escapes.
 * percent_encode() appends to its output and asks in_encode_set() about each byte; the query, path
 * and userinfo sets are nested, each adding to the one before. No set contains '%', so existing
 * escapes pass through unchanged.
 */
#include "vorlane_model/url/percent.hpp"

namespace vorlane_model::url {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_query_set(unsigned char b) {
  return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // Controls, DEL and non-ASCII bytes are encoded in every set, so the cases below deal only with
  // printable ASCII.
  if (byte < 0x20 || byte > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return byte == ' ' || byte == '"' || byte == '<' || byte == '>' || byte == '`';
    case EncodeSet::query:
      return in_query_set(byte);
    case EncodeSet::special_query:
      return in_query_set(byte) || byte == '\'';
    case EncodeSet::path:
      return in_path_set(byte);
    case EncodeSet::userinfo:
      return in_userinfo_set(byte);
  }
  return true;
}

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!in_encode_set(b, set)) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "%4" at the end, like "%zz", is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Decoded output is not scanned again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace vorlane_model::url
