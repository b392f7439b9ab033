/*
 * Turns clipboard content into one import input, which is either a list of files or a web link.
 * Files offered by the framework win over text. Text is trimmed and then tried as an absolute
 * path, as a file URL and as a URL that usable_url accepts, in that order. Text that fits none of
 * these ends as invalid_source.
 */
#include "vorlane_desktop/import_sources/clipboard.hpp"

#include <string_view>
#include <utility>

#include "vorlane_desktop/import_sources/usable_url.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_desktop::import_sources {

namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
namespace url = vorlane_model::url;

AppError not_a_source() {
  return AppError("invalid_source", "Нужен абсолютный путь или ссылка HTTP/HTTPS");
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

ClipboardInput one_file(std::filesystem::path path) {
  ClipboardInput input;
  input.files.push_back(std::move(path));
  return input;
}

// A file URL names a path of this machine only without a host (the parser
// has already turned "localhost" into none).
Result<ClipboardInput> local_file(const url::Url& address) {
  // Decoding comes before the checks, so an escaped zero byte (%00) is found below as a real one.
  const std::string path = url::percent_decode(address.pathname());
  if ((address.host && !address.host->empty()) || address.opaque_path || path.empty() ||
      path.front() != '/' || path.find('\0') != std::string::npos)
    return std::unexpected(AppError("invalid_source", "Нужен путь к локальному файлу"));
  return one_file(path);
}

}  // namespace

Result<ClipboardInput> clipboard_input(const app::ClipboardContent& content) {
  if (!content.files.empty()) return ClipboardInput{content.files, std::nullopt};
  // Measured before trimming, so blanks around the text count towards the limit too.
  if (content.text.size() > kMaxClipboardTextBytes)
    return std::unexpected(app::clipboard_unavailable());
  const std::string_view text = trimmed(content.text);
  if (text.starts_with('/')) {
    // A zero byte would cut the path short where the system reads it.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(not_a_source());
    return one_file(std::string(text));
  }
  auto address = url::parse(text);
  if (!address) return std::unexpected(not_a_source());
  if (address->scheme == "file") return local_file(*address);
  if (!usable_url(*address)) return std::unexpected(not_a_source());
  return ClipboardInput{{}, std::move(*address)};
}

Result<ClipboardInput> clipboard(app::Framework& framework) {
  VORLANE_ASSIGN_OR_RETURN(auto content, framework.clipboard());
  return clipboard_input(content);
}

}  // namespace vorlane_desktop::import_sources
