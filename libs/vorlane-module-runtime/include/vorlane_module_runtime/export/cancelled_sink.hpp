#pragma once

#include <cstdint>
#include <span>

#include "quillet/core/records.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_module_runtime::export_ {

// Where the export verification streams each decoded MDD resource: the
// bytes are dropped, and once the token is cancelled a write fails, so the
// decoder stops inside a long resource instead of finishing it.
class CancelledSink final : public quillet::core::records::ByteSink {
 public:
  explicit CancelledSink(vorlane_model::import::CancelToken cancel) : cancel_(std::move(cancel)) {}

  // Empty: success at once. Cancelled: an I/O error "export cancelled".
  [[nodiscard]] vorlane_model::error::Result<void> write_all(
      std::span<const std::uint8_t> bytes) override;

 private:
  vorlane_model::import::CancelToken cancel_;
};

}  // namespace vorlane_module_runtime::export_
