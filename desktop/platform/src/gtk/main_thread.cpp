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
  // On the main thread `close` cannot run meanwhile, and the invoke below
  // runs the work at once, which may post again: so no lock there.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!is_current()) lock.lock();
  if (closed_) return false;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(work)), drop);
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
