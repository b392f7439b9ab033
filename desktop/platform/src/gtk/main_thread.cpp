#include "main_thread.hpp"

#include <glib.h>

namespace vorlane_desktop::platform::gtk {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

bool MainThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // Always queued, never run here: g_main_context_invoke would run the work
  // on the calling thread whenever the loop is not iterating (before `run`,
  // or between two iterations), and GTK must only be touched on the main one.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), drop);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

void MainThread::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool MainThread::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vorlane_desktop::platform::gtk
