#pragma once

#include <cstddef>
#include <string_view>

namespace vorlane_module_runtime::outbox {

inline constexpr std::size_t kMaxOutboxNameBytes = 128;

// A plain file name a worker may give an outbox file: 1 to 128 bytes of
// ASCII letters, digits, '.', '_' and '-', and not "." or "..".
[[nodiscard]] bool is_outbox_name(std::string_view name);

}  // namespace vorlane_module_runtime::outbox
