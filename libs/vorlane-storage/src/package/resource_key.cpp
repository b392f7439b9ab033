/*
 * Brings resource keys to one canonical form and picks a media type by their ending.
 * safe_resource_key accepts either kind of slash and returns a key with a backslash before each
 * segment, or an error; fold_resource_key expects that result and makes the form used for
 * look-ups. mime stands apart and does not check the key.
 */
#include "vorlane_storage/package/resource_key.hpp"

#include <array>
#include <utility>

#include "vorlane_model/entry/normalize_text.hpp"

namespace vorlane_storage::package {

using vorlane_model::error::Result;

namespace {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With a signed char, bytes from 0x80 up would be negative and pass for control characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> safe_resource_key(std::string_view key) {
  auto refuse = [] {
    return vorlane_model::error::fail("unsafe_resource_path", "Недопустимый путь ресурса");
  };
  // A canonical key starts with one backslash, so dropping it lets such a key pass again
  // unchanged. A second one becomes a slash and is refused below.
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  std::string slashed(key);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (!slashed.empty() && slashed.front() == '/') return refuse();
  if (slashed.find(':') != std::string::npos || has_control_character(slashed)) return refuse();

  std::string canonical;
  canonical.reserve(slashed.size() + 1);
  std::size_t start = 0;
  // For img/a.png the segments are img and a.png, giving \img\a.png. An empty key, a doubled slash
  // or a trailing one yields an empty segment and is refused.
  while (true) {
    std::size_t end = slashed.find('/', start);
    std::string_view segment = std::string_view(slashed).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return refuse();
    canonical.push_back('\\');
    canonical.append(segment);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return canonical;
}

std::string fold_resource_key(std::string_view canonical_key) {
  return vorlane_model::entry::fold_case_nfc(canonical_key);
}

std::string_view mime(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTable = {{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"spx", "audio/ogg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"flac", "audio/flac"},
      {"css", "text/css"},
  }};
  std::size_t dot = key.rfind('.');
  // Without a dot the whole key is taken as the extension, so "png" gives image/png.
  std::string_view extension = dot == std::string_view::npos ? key : key.substr(dot + 1);
  // The longest names in the table have four letters; the test also keeps the copy within the
  // buffer.
  if (extension.size() <= 4) {
    char lowered[4];
    for (std::size_t i = 0; i < extension.size(); ++i) {
      char c = extension[i];
      lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view wanted(lowered, extension.size());
    for (const auto& [name, type] : kTable) {
      if (name == wanted) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace vorlane_storage::package
