/*
 * Picks the file name for a download. A Content-Disposition value is split into pieces, which are
 * searched for an extended name first and a plain one second. If that gives no legal name, the
 * last path segment of the link is tried, and then a fixed fallback name. Each step answers none
 * when it has nothing to offer, which hands over to the next.
 */
#include "vorlane_desktop/import_sources/download_names.hpp"

#include <algorithm>
#include <vector>

#include "vorlane_desktop/import_sources/legal_names.hpp"
#include "vorlane_desktop/import_sources/link_download.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_desktop::import_sources {

namespace {

struct Piece {
  std::string_view name;
  std::string_view value;
};

// Only printable ASCII and tabs pass; one other byte, such as a raw UTF-8 letter, makes the whole
// header value count for nothing.
bool readable(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return (c >= 32 && c <= 126) || c == '\t'; });
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The views in the result point into `value`, which must outlive them. A piece without "=", such
// as "attachment", gets an empty value.
std::vector<Piece> pieces_of(std::string_view value) {
  std::vector<Piece> pieces;
  for (;;) {
    const auto cut = value.find(';');
    const std::string_view piece = trimmed(value.substr(0, cut));
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos)
      pieces.push_back({piece, {}});
    else
      pieces.push_back({piece.substr(0, equals), piece.substr(equals + 1)});
    if (cut == std::string_view::npos) return pieces;
    value.remove_prefix(cut + 1);
  }
}

// Only `name` is folded, so `expected` must be given in lower case.
bool same_ascii_name(std::string_view name, std::string_view expected) {
  return std::ranges::equal(name, expected, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
  });
}

// The first extended name; when it does not decode to UTF-8, none.
std::optional<std::string> extended_name(const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    // Seven is the length of the "UTF-8''" prefix, so the substr(7) below stays in range.
    // "UTF-8''a%20b.zip" gives "a b.zip".
    if (!same_ascii_name(piece.name, "filename*") || piece.value.size() < 7) continue;
    if (!piece.value.starts_with("UTF-8''") && !piece.value.starts_with("utf-8''")) continue;
    std::string decoded = vorlane_model::url::percent_decode(piece.value.substr(7));
    if (!vorlane_model::text::is_valid_utf8(decoded)) return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> disposition_file_name(std::string_view value) {
  if (!readable(value)) return std::nullopt;
  const auto pieces = pieces_of(value);
  // The extended name wins wherever it stands in the header.
  if (auto extended = extended_name(pieces)) return extended;
  for (const Piece& piece : pieces) {
    if (!same_ascii_name(piece.name, "filename")) continue;
    std::string_view name = piece.value;
    while (name.starts_with('"')) name.remove_prefix(1);
    while (name.ends_with('"')) name.remove_suffix(1);
    return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> link_file_name(const vorlane_model::url::Url& link) {
  if (link.opaque_path || link.path.empty()) return std::nullopt;
  std::string name = vorlane_model::url::percent_decode(link.path.back());
  // Judged after decoding, so an escaped character such as %2F counts as the character itself.
  if (!legal_file_name(name)) return std::nullopt;
  return name;
}

std::string download_file_name(std::optional<std::string_view> disposition,
                               const vorlane_model::url::Url& link) {
  if (disposition) {
    auto offered = disposition_file_name(*disposition);
    // An illegal offered name is dropped rather than repaired, and the link gets its turn.
    if (offered && legal_file_name(*offered)) return std::move(*offered);
  }
  return link_file_name(link).value_or(kFallbackDownloadName);
}

}  // namespace vorlane_desktop::import_sources
