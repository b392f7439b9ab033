#pragma once

#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"

namespace vorlane_module_sdk::protocol {

// Reads the next line of the stream as one envelope, without validating it.
// None when the stream ends cleanly between lines. Bytes after the line's
// newline stay buffered in `input` for the next call. Fails with
//   worker_frame_too_large "Превышен предел frame worker" as soon as the line
//     would pass 1,048,576 bytes with its newline (before anything is copied),
//   worker_invalid_json "Незавершённый frame worker" when the stream ends
//     inside a line,
//   worker_invalid_json "Мусор в управляющем канале worker" when the line is
//     not exactly one valid envelope (surrounding white space, so CR LF, is
//     fine),
//   the I/O conversion of a read error.
[[nodiscard]] vorlane_model::error::Result<
    std::optional<vorlane_module_contracts::wire::WireEnvelopeV1>>
read_frame(vorlane_module_contracts::wire::BufferedInput& input);

}  // namespace vorlane_module_sdk::protocol
