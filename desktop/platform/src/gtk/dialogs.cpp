/*
 * Shows the file, folder and message dialogs on the GTK main thread. The pick functions return the
 * choice to their caller, while the open functions post the work and hand the choice to a
 * callback; both go through the same two runners. A cancelled dialog gives an empty list or no
 * path, and so does an application whose main thread takes no more work.
 */
#include <cctype>

#include "impl.hpp"

namespace vorlane_desktop::platform {
namespace {

// Looked up anew for each dialog, since windows come and go. GTK accepts null as the parent, so a
// dialog can be shown before the first window exists.
GtkWindow* parent_of(Application::Impl& app) {
  gtk::WindowEntry* entry = app.first_window();
  return entry == nullptr ? nullptr : GTK_WINDOW(entry->window);
}

// GTK's patterns match case, users' files do not always: "*.[dD][sS][lL]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // std::isalpha() is undefined for negative values, which the bytes of non-ASCII text are where
    // char is signed.
    auto byte = static_cast<unsigned char>(c);
    // Bytes that are not letters have no second case and go in unchanged: "7z" becomes "*.7[zZ]".
    if (!std::isalpha(byte)) {
      pattern.push_back(c);
      continue;
    }
    pattern.append("[").push_back(static_cast<char>(std::tolower(byte)));
    pattern.push_back(static_cast<char>(std::toupper(byte)));
    pattern.push_back(']');
  }
  return pattern;
}

GtkWidget* chooser(Application::Impl& app, std::string_view title, GtkFileChooserAction action,
                   const char* accept) {
  // GTK needs a terminated string, which a string_view does not promise.
  std::string text(title);
  // The runners test for GTK_RESPONSE_ACCEPT alone, so Cancel, Escape and closing the dialog all
  // count as no choice.
  return gtk_file_chooser_dialog_new(text.c_str(), parent_of(app), action, "_Cancel",
                                     GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
}

// Takes over a name that GTK allocated: it is copied into the path and freed, so the caller must
// not use it again.
std::filesystem::path take_path(char* name) {
  std::filesystem::path path(name);
  g_free(name);
  return path;
}

// The open dialog over `filters`; one file unless `multiple`. Runs on the
// main thread.
std::vector<std::filesystem::path> run_open_dialog(Application::Impl& app, std::string_view title,
                                                   const std::vector<app::FileFilter>& filters,
                                                   bool multiple) {
  GtkWidget* dialog = chooser(app, title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple ? TRUE : FALSE);
  for (const app::FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    // The chooser takes ownership of the new filter, so it is not released here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
  }
  std::vector<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* at = names; at != nullptr; at = at->next) {
      chosen.push_back(take_path(static_cast<char*>(at->data)));
    }
    // take_path() has freed the names, so only the list's nodes remain; g_slist_free_full() with
    // g_free would free each name twice.
    g_slist_free(names);
  }
  // gtk_dialog_run() does not destroy the dialog when it returns, so without this it would outlive
  // the choice.
  gtk_widget_destroy(dialog);
  return chosen;
}

// The folder dialog, opened on `start` unless it is empty. Runs on the main
// thread.
std::optional<std::filesystem::path> run_folder_dialog(Application::Impl& app,
                                                       std::string_view title,
                                                       const std::filesystem::path& start) {
  GtkWidget* dialog = chooser(app, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  // With no start given, GTK picks the folder shown first.
  if (!start.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  }
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    chosen = take_path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

std::vector<std::filesystem::path> Application::pick_files(
    std::string_view title, const std::vector<app::FileFilter>& filters) {
  return impl_->main.call<std::vector<std::filesystem::path>>(
      [&]() { return run_open_dialog(*impl_, title, filters, true); }, {});
}

std::optional<std::filesystem::path> Application::pick_file(
    std::string_view title, const std::vector<app::FileFilter>& filters) {
  // Uses the list runner with multiple selection off, so the list holds one file at most.
  auto chosen = impl_->main.call<std::vector<std::filesystem::path>>(
      [&]() { return run_open_dialog(*impl_, title, filters, false); }, {});
  if (chosen.empty()) return std::nullopt;
  return std::move(chosen.front());
}

std::optional<std::filesystem::path> Application::pick_folder(std::string_view title) {
  return pick_folder_from(title, {});
}

std::optional<std::filesystem::path> Application::pick_folder_from(
    std::string_view title, const std::filesystem::path& start) {
  return impl_->main.call<std::optional<std::filesystem::path>>(
      [&]() { return run_folder_dialog(*impl_, title, start); }, std::nullopt);
}

void Application::open_files_dialog(std::string_view title,
                                    const std::vector<app::FileFilter>& filters, PickedFiles done) {
  // Shared because two places may need the callback: the posted task, or the last line here if the
  // post is refused. Moved into the task alone, it would be lost with it.
  auto answer = std::make_shared<PickedFiles>(std::move(done));
  // The task may run after this function has returned, so it owns the title and the filters. It
  // asks closed() when it runs, since the application may have ended after the post; the callback
  // then gets an empty list and no dialog is shown.
  const bool posted = impl_->main.post([this, answer, title = std::string(title), filters] {
    (*answer)(impl_->main.closed() ? std::vector<std::filesystem::path>()
                                   : run_open_dialog(*impl_, title, filters, true));
  });
  if (!posted) (*answer)({});
}

void Application::open_folder_dialog(std::string_view title,
                                     const std::optional<std::filesystem::path>& start,
                                     PickedFolder done) {
  auto answer = std::make_shared<PickedFolder>(std::move(done));
  // Works as in open_files_dialog(). A missing start becomes an empty path, which
  // run_folder_dialog() takes as none.
  const bool posted =
      impl_->main.post([this, answer, title = std::string(title), start = start.value_or("")] {
        (*answer)(impl_->main.closed() ? std::nullopt : run_folder_dialog(*impl_, title, start));
      });
  if (!posted) (*answer)(std::nullopt);
}

void Application::show_message(app::MessageLevel level, std::string_view title,
                               std::string_view text) {
  // The bool is dropped; call() is used to hold the caller until the user has dismissed the
  // message.
  impl_->main.call<bool>(
      [&]() {
        GtkMessageType type = level == app::MessageLevel::error     ? GTK_MESSAGE_ERROR
                              : level == app::MessageLevel::warning ? GTK_MESSAGE_WARNING
                                                                    : GTK_MESSAGE_INFO;
        std::string body(text);
        std::string heading(title);
        // The text is passed through "%s" because this parameter is a printf format: a message
        // such as "50%s done" would otherwise read an argument that is not there.
        GtkWidget* dialog = gtk_message_dialog_new(parent_of(*impl_), GTK_DIALOG_MODAL, type,
                                                   GTK_BUTTONS_OK, "%s", body.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return true;
      },
      false);
}

}  // namespace vorlane_desktop::platform
