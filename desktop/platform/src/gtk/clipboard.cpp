#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "impl.hpp"

namespace vorlane_desktop::platform {
namespace {

using vorlane_model::error::Result;

struct GFreeDeleter {
  void operator()(void* data) const { g_free(data); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

// A URI of the list that names a file of this machine, as its path; none
// for another host's file or any other scheme.
std::optional<std::filesystem::path> local_path(const char* uri) {
  char* host = nullptr;
  GText name(g_filename_from_uri(uri, &host, nullptr));
  GText host_text(host);
  if (!name || (host_text && std::strcmp(host_text.get(), "localhost") != 0)) return std::nullopt;
  return std::filesystem::path(name.get());
}

// The copied files: what the owner's URI list names of this machine.
std::vector<std::filesystem::path> copied_files(GtkClipboard* board) {
  std::vector<std::filesystem::path> files;
  gchar** uris = gtk_clipboard_wait_for_uris(board);
  if (uris == nullptr) return files;
  for (gchar** at = uris; *at != nullptr; ++at) {
    if (auto path = local_path(*at)) files.push_back(std::move(*path));
  }
  g_strfreev(uris);
  return files;
}

Result<app::ClipboardContent> read_clipboard() {
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (board == nullptr) return std::unexpected(app::clipboard_unavailable());
  app::ClipboardContent content;
  content.files = copied_files(board);
  if (!content.files.empty()) return content;
  GText text(gtk_clipboard_wait_for_text(board));
  if (!text) return std::unexpected(app::clipboard_unavailable());
  content.text = text.get();
  return content;
}

}  // namespace

// GTK's clipboard belongs to the main thread; its waits run a nested loop
// there until the owner answers.
Result<app::ClipboardContent> Application::clipboard() {
  return impl_->main.call<Result<app::ClipboardContent>>(
      read_clipboard, std::unexpected(app::clipboard_unavailable()));
}

}  // namespace vorlane_desktop::platform
