#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlane_desktop::export_recovery {

// The whole content of `name` inside the open folder `folder`, when it is a
// regular file (not a link, opened without blocking) of at most `limit`
// bytes by its metadata; read through a reader that stops at `limit` bytes.
// Nothing for anything else or any failure.
[[nodiscard]] std::optional<std::string> read_small_file_at(int folder,
                                                            const std::filesystem::path& name,
                                                            std::size_t limit);

}  // namespace vorlane_desktop::export_recovery
