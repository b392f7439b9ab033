#include "quillet/format/common/file_url.hpp"

#include <string_view>

#include "quillet/error/compose.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::format::common::file_url {
namespace {

constexpr std::string_view kScheme = "file://";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return error::fail(Error::malformed("file URL contains a malformed percent-escape"));
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

Result<std::string> resolve(const std::string& path) {
  if (!vorlane_model::text::is_valid_utf8(path) || !path.starts_with(kScheme)) return path;
  std::string_view rest = std::string_view(path).substr(kScheme.size());
  std::size_t slash = rest.find('/');
  std::string_view host = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  std::string_view url_path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  if (!host.empty() && !equals_ascii_nocase(host, "localhost")) {
    return error::fail(Error::malformed_composed(error::compose(
        "file URL names the remote host ", host, ", which is not a local dictionary")));
  }
  VORLANE_ASSIGN_OR_RETURN(std::string decoded, percent_decode(url_path));
  if (!vorlane_model::text::is_valid_utf8(decoded)) {
    return error::fail(Error::malformed("file URL does not decode to valid UTF-8"));
  }
  // A drive path such as /C:/dir/a.mdx names the drive itself.
  if (decoded.size() >= 3 && decoded[0] == '/' && is_ascii_letter(decoded[1]) &&
      decoded[2] == ':') {
    decoded.erase(0, 1);
  }
  return decoded;
}

}  // namespace quillet::format::common::file_url
