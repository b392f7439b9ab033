#include "vorlane_module_runtime/process/reader_guard.hpp"

#include <poll.h>

#include <array>
#include <system_error>

#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_module_sdk/protocol/module_json.hpp"

namespace vorlane_module_runtime::process {

namespace {

constexpr std::size_t kChunk = 4096;
// What the stderr reader still takes after the stop: enough for the whole
// tail, bounded so that a writer outside the group cannot keep it busy.
constexpr std::size_t kDrainBytes = 4 * ErrorTail::kCapacity;

// One read into the tail; false at the end of the stream or an error.
bool take_chunk(int fd, ErrorTail& tail) {
  std::array<char, kChunk> chunk{};
  auto got = vorlane_model::fs::read_some(fd, std::as_writable_bytes(std::span(chunk)));
  if (!got || *got == 0) return false;
  tail.append(std::span<const char>(chunk.data(), *got));
  return true;
}

bool readable_now(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

}  // namespace

void read_worker_errors(std::shared_ptr<ErrorTail> tail,
                        std::shared_ptr<const std::atomic<bool>> stop,
                        vorlane_model::fs::UniqueFd errors) {
  for (;;) {
    if (!vorlane_module_sdk::protocol::wait_readable(errors.get(), *stop)) break;
    if (!take_chunk(errors.get(), *tail)) return;
  }
  for (std::size_t drained = 0; drained < kDrainBytes && readable_now(errors.get());
       drained += kChunk) {
    if (!take_chunk(errors.get(), *tail)) return;
  }
}

ReaderGuard::~ReaderGuard() {
  stop_->store(true);
  if (output_.joinable()) output_.join();
  if (errors_.joinable()) errors_.join();
}

vorlane_model::error::Result<std::unique_ptr<ReaderGuard>> start_readers(
    std::shared_ptr<std::atomic<bool>> stop, std::function<void()> output,
    std::function<void()> errors) {
  std::thread output_thread;
  std::thread errors_thread;
  try {
    output_thread = std::thread(std::move(output));
    errors_thread = std::thread(std::move(errors));
  } catch (const std::system_error&) {
    stop->store(true);
    if (output_thread.joinable()) output_thread.join();
    return vorlane_model::error::fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  return std::make_unique<ReaderGuard>(std::move(stop), std::move(output_thread),
                                       std::move(errors_thread));
}

}  // namespace vorlane_module_runtime::process
