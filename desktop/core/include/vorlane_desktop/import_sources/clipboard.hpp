#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "vorlane_desktop/app/clipboard_content.hpp"
#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::import_sources {

// Clipboard text longer than this is not looked at.
inline constexpr std::size_t kMaxClipboardTextBytes = 16'384;

// What the clipboard offers a panel as an import source: either copied
// files (a non-empty list of paths; whether they exist is not known yet)
// or one link that `usable_url` accepts.
struct ClipboardInput {
  std::vector<std::filesystem::path> files;  // empty for a link
  std::optional<vorlane_model::url::Url> link;

  [[nodiscard]] bool is_link() const { return link.has_value(); }
  friend bool operator==(const ClipboardInput&, const ClipboardInput&) = default;
};

// Reads what the clipboard held: its files as they are; else its text,
// trimmed of white space, as an absolute path, a file URL of this machine
// (empty host or "localhost") or a usable http(s) link.
//   clipboard_unavailable  "Скопируйте путь к файлу или ссылку на словарь"
//                          (also for text over kMaxClipboardTextBytes)
//   invalid_source         "Нужен абсолютный путь или ссылка HTTP/HTTPS"
//   invalid_source         "Нужен путь к локальному файлу" (another host's
//                          file URL, or one without a path)
[[nodiscard]] vorlane_model::error::Result<ClipboardInput> clipboard_input(
    const app::ClipboardContent& content);

// `clipboard_input` over the framework's clipboard; its errors pass.
// Blocking: the framework waits for the clipboard's owner.
[[nodiscard]] vorlane_model::error::Result<ClipboardInput> clipboard(app::Framework& framework);

}  // namespace vorlane_desktop::import_sources
