#include "vorlane_module_runtime/export/cancelled_sink.hpp"

namespace vorlane_module_runtime::export_ {

vorlane_model::error::Result<void> CancelledSink::write_all(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // The decoder turns this into its own I/O error; the verification looks
  // at the token afterwards and reports the cancel itself.
  if (cancel_.is_cancelled()) {
    return std::unexpected(vorlane_model::error::AppError("io_error", "export cancelled"));
  }
  return {};
}

}  // namespace vorlane_module_runtime::export_
