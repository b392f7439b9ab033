/*
 * Turns the host text of a URL into its normal form, or into nothing when it is not valid.
 * parse_host() picks one of three routes: bracketed text is parsed as IPv6 and written back in
 * shortest form, the host of a non-special scheme is only checked and percent-encoded, and the
 * rest is decoded, mapped to ASCII and checked as a domain. A domain whose last label looks
 * numeric must then parse as IPv4. The helpers keep no state between calls.
 */
#include "vorlane_model/url/host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_model::url {
namespace {

bool forbidden_host_byte(unsigned char b) {
  switch (b) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_byte(unsigned char b) {
  return forbidden_host_byte(b) || b < 0x20 || b == '%' || b == 0x7F;
}

// The result has at least one part, so callers may use back() unchecked. Empty parts are kept:
// "a." gives "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = text.find('.', from);
    parts.push_back(text.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) return parts;
    from = dot + 1;
  }
}

// One IPv4 part: decimal, "0x" hex or leading-zero octal; nothing for
// anything else or for a value past 2^32 (the caller's limits are lower).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // With the prefix gone, "0x" alone leaves no digits and yields 0. A single "0" is too short
    // for either prefix and stays decimal.
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The loop runs on after saturating, so a bad digit further along still rejects the part, and
    // the value cannot overflow however long the part is.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: too large anyway
  }
  return value;
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is allowed: "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes that the earlier parts leave: with four parts it must be
  // below 256, with two below 2^24, with one below 2^32.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Earlier parts take the top bytes in order. "1.2.3" gives 3 + (1 << 24) + (2 << 16), which is
    // written as 1.2.0.3.
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The dotted IPv4 tail of an IPv6 address, into two pieces.
bool parse_ipv6_tail(std::string_view in, std::size_t& i, std::array<std::uint16_t, 8>& pieces,
                     int& piece) {
  // The tail fills two pieces, so the last place it can start is piece 6.
  if (piece > 6) return false;
  int seen = 0;
  while (i < in.size()) {
    int value = -1;
    if (seen > 0) {
      if (in[i] != '.' || seen >= 4) return false;
      ++i;
    }
    if (i >= in.size() || in[i] < '0' || in[i] > '9') return false;
    while (i < in.size() && in[i] >= '0' && in[i] <= '9') {
      const int digit = in[i] - '0';
      // A further digit after a leading zero is refused, so "0" is accepted and "01" is not.
      if (value == 0) return false;
      value = value < 0 ? digit : value * 10 + digit;
      if (value > 255) return false;
      ++i;
    }
    // Two octets share a piece: 192 then 168 gives 192 * 0x100 + 168 = 0xC0A8. The index moves on
    // after the second and fourth octets.
    pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + value);
    ++seen;
    if (seen == 2 || seen == 4) ++piece;
  }
  return seen == 4;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  int piece = 0;
  int compress = -1;
  std::size_t i = 0;
  if (i < in.size() && in[i] == ':') {
    if (in.size() < 2 || in[1] != ':') return std::nullopt;
    i += 2;
    // compress holds the index just after the "::". The piece skipped here stays zero, so a "::"
    // stands for at least one zero piece.
    compress = ++piece;
  }
  while (i < in.size()) {
    if (piece == 8) return std::nullopt;
    if (in[i] == ':') {
      if (compress >= 0) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && i < in.size() && hex_digit(in[i]) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit(in[i]));
      ++i;
      ++length;
    }
    if (i < in.size() && in[i] == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to the first decimal octet, so the position goes back
      // for the tail parser to read them again. The tail must reach the end of the input, which is
      // why the loop stops after it.
      i -= length;
      if (!parse_ipv6_tail(in, i, pieces, piece)) return std::nullopt;
      break;
    }
    if (i < in.size() && in[i] == ':') {
      ++i;
      // A single colon at the end is an error. In "1::" the second colon is still there at this
      // point, and the next pass takes it as the compression.
      if (i >= in.size()) return std::nullopt;
    } else if (i < in.size()) {
      return std::nullopt;
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    // The pieces read after the "::" move to the end, last one first, and zeros take their places.
    // For "1::2", compress is 2 and piece is 3, so one swap moves the 2 from index 2 to index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return pieces;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A preceding piece has already written its own colon, so one more completes the "::"; only
      // at the start are both needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    unsigned v = pieces[i];
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// A '%' is not refused or encoded here, so existing escapes stay as written. Empty input gives an
// empty host, not a failure.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (forbidden_host_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  percent_encode(out, input, EncodeSet::c0_control);
  return out;
}

// True for a non-ASCII byte or for a label starting with "xn--" in either case; other names need
// only lowercasing and skip ICU.
bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    const bool label_start = i == 0 || domain[i - 1] == '.';
    if (label_start && domain.size() - i >= 4 && (domain[i] | 0x20) == 'x' &&
        (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (!needs_idna(domain)) {
    std::string out = domain;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  UIDNA* idna = uidna_openUTS46(options, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The output size is a guess, not a bound. If it is too small, ICU reports a failing status and
  // the host is refused rather than cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Hyphen placement and DNS lengths are not checked by URL parsing.
  const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports call failures in status and faults of the name in info.errors, so both have to be
  // checked.
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return std::nullopt;
    return serialize_ipv6(*pieces);
  }
  if (not_special) return parse_opaque_host(input);
  const std::string decoded = percent_decode(input);
  std::string domain;
  // Percent-decoding can produce bytes that are not valid UTF-8, so the text is read and rebuilt
  // by code points before the IDNA step.
  for (std::size_t pos = 0; pos < decoded.size();) {
    text::append_utf8(domain, text::next_code_point(decoded, pos));
  }
  const auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  // The check comes after decoding and mapping, so it also catches characters that were escaped:
  // "a%2Fb" becomes "a/b" and is refused.
  for (const char c : *ascii) {
    if (forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // There is no fallback to a name here: "1.2.3.4.5" ends in a number, has too many parts and
  // fails.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace vorlane_model::url
