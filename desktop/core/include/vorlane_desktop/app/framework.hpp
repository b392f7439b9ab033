#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlane_desktop/app/clipboard_content.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::app {

// A named group of file extensions for the open dialog ("DSL", {"dsl", "dz"}).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

enum class MessageLevel { info, warning, error };

// What the commands and the start-up thread need of the window framework.
// The desktop layer implements it over GTK; tests implement it in memory.
//
// Threads: every member may be called from any thread except the main one.
// The `pick_*` dialogs block the caller until the user answers, the
// `open_*_dialog` ones answer a callback; the implementation carries the
// work over to the main thread.
class Framework {
 public:
  virtual ~Framework() = default;

  // The application's data folder ($XDG_DATA_HOME/vorlane) and the folder of
  // the installation's resources.
  [[nodiscard]] virtual vorlane_model::error::Result<std::filesystem::path> app_data_folder()
      const = 0;
  [[nodiscard]] virtual vorlane_model::error::Result<std::filesystem::path> resource_folder()
      const = 0;

  // Sends the event to every window; `payload_json` is one JSON value.
  // A window that cannot take it is skipped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Native dialogs. Cancelled: nullopt (the file dialog) or an empty list.
  [[nodiscard]] virtual std::vector<std::filesystem::path> pick_files(
      std::string_view title, const std::vector<FileFilter>& filters) = 0;
  // The open dialog for exactly one file. A layer without one of its own
  // takes the first file of `pick_files`.
  [[nodiscard]] virtual std::optional<std::filesystem::path> pick_file(
      std::string_view title, const std::vector<FileFilter>& filters) {
    auto files = pick_files(title, filters);
    if (files.empty()) return std::nullopt;
    return std::move(files.front());
  }
  [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder(
      std::string_view title) = 0;
  // The folder dialog opened on `start`. A layer that cannot place it there
  // opens the plain one.
  [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder_from(
      std::string_view title, const std::filesystem::path& start) {
    (void)start;
    return pick_folder(title);
  }
  // The same dialogs for a caller that must not wait: the call returns at
  // once and `done` gets the answer, exactly once, on any thread (a
  // cancelled dialog, or a layer that can show none any more, answers as
  // cancelled). A layer without dialogs of this kind answers with the
  // waiting ones above, in the calling thread.
  using PickedFiles = std::function<void(std::vector<std::filesystem::path>)>;
  using PickedFolder = std::function<void(std::optional<std::filesystem::path>)>;
  virtual void open_files_dialog(std::string_view title, const std::vector<FileFilter>& filters,
                                 PickedFiles done) {
    done(pick_files(title, filters));
  }
  // Opened on `start` when one is given.
  virtual void open_folder_dialog(std::string_view title,
                                  const std::optional<std::filesystem::path>& start,
                                  PickedFolder done) {
    done(start ? pick_folder_from(title, *start) : pick_folder(title));
  }
  virtual void show_message(MessageLevel level, std::string_view title, std::string_view text) = 0;

  // The clipboard's file list, or its text when it holds no local file. A
  // clipboard that cannot be opened or read gives clipboard_unavailable
  // "Скопируйте путь к файлу или ссылку на словарь"; so does a layer without
  // one. May block briefly while the owner of the clipboard answers.
  [[nodiscard]] virtual vorlane_model::error::Result<ClipboardContent> clipboard();

  // Ends the event loop; the process exits with `status`. Safe from any thread.
  virtual void request_exit(int status) = 0;

  // Ends the event loop and starts the program again (after the working
  // folder moved). Safe from any thread. A layer that cannot start it again
  // at least ends it, so that the next start by hand opens the new folder.
  virtual void request_restart() { request_exit(0); }
};

}  // namespace vorlane_desktop::app
