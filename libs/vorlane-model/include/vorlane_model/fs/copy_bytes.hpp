#pragma once

#include <cstdint>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::fs {

// Writes to `out` everything `in` reads until its end, in pieces of 1 MiB,
// feeding each piece to `digest` when one is given; answers the byte count.
// Nothing is flushed.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> copy_bytes(
    int in, int out, vorlane_model::crypto::Sha256* digest = nullptr);

}  // namespace vorlane_model::fs
