/*
 * Runs a callable on a POSIX thread, because `std::thread` has no way to choose the stack size.
 * The caller and the new thread share one `Job` on the caller's stack. The join orders their
 * accesses, so `threw` needs no atomic.
 */
#include "vorlane_desktop/shell/large_stack_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace vorlane_desktop::shell {

namespace {

struct Job {
  const std::function<void()>* work;
  bool threw = false;
};

void* trampoline(void* argument) {
  auto* job = static_cast<Job*>(argument);
  try {
    (*job->work)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so just the fact that
    // it happened is kept.
    job->threw = true;
  }
  return nullptr;
}

}  // namespace

vorlane_model::error::Result<void> run_on_own_stack(std::size_t stack_bytes,
                                                    const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int failed = pthread_attr_init(&attributes); failed != 0)
    return vorlane_model::error::fail("thread_start_failed", std::strerror(failed));
  Job job{&work};
  pthread_t thread;
  int failed = pthread_attr_setstacksize(&attributes, stack_bytes);
  // These calls return the error number instead of setting `errno`; a refused stack size skips the
  // creation.
  if (failed == 0) failed = pthread_create(&thread, &attributes, trampoline, &job);
  pthread_attr_destroy(&attributes);
  if (failed != 0)
    return vorlane_model::error::fail("thread_start_failed",
                                      std::string("Поток не запущен: ") + std::strerror(failed));
  // Joined before `job` goes out of scope, so the thread never outlives it.
  pthread_join(thread, nullptr);
  if (job.threw) return vorlane_model::error::fail("thread_failed", "Поток завершился с ошибкой");
  return {};
}

}  // namespace vorlane_desktop::shell
