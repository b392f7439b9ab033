#pragma once

namespace vorlane_modules::trust::detail {

// Makes libsodium ready before its first use here; idempotent.
void ensure_sodium_ready();

}  // namespace vorlane_modules::trust::detail
