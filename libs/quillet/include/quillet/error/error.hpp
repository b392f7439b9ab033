#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/error/try.hpp"

namespace quillet::error {

enum class Kind : std::uint8_t {
  Io,
  Malformed,
  Truncated,
  LimitExceeded,
  AllocationFailed,
  ChecksumMismatch,
  InvalidText,
  Unsupported,
};

// One failure of the reader. The payload members in use depend on the kind:
//   Io: `io` (the file-system failure as the file seam reports it);
//   Malformed: `text`, `composed` when values were written into it;
//   Truncated: `text` (what), `first` (needed), `second` (available);
//   LimitExceeded: `text` (limit name), `first` (requested), `second` (allowed);
//   AllocationFailed: `text` (what), `first` (bytes);
//   ChecksumMismatch: `text` (what), `first` (stored), `second` (computed);
//   InvalidText: `text` (what), `encoding` (label);
//   Unsupported: `text` (feature).
struct Error {
  Kind kind = Kind::Malformed;
  std::string text;
  bool composed = false;
  std::string encoding;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::optional<vorlane_model::error::AppError> io;

  static Error io_failure(vorlane_model::error::AppError failure);
  static Error malformed(std::string_view fixed_text);
  static Error malformed_composed(std::string text);
  static Error truncated(std::string_view what, std::uint64_t needed, std::uint64_t available);
  static Error limit(std::string_view name, std::uint64_t requested, std::uint64_t allowed);
  static Error allocation(std::string_view what, std::uint64_t bytes);
  static Error checksum(std::string_view what, std::uint32_t stored, std::uint32_t computed);
  static Error invalid_text(std::string_view what, std::string_view encoding_label);
  static Error unsupported(std::string_view feature);

  // A one-line description for diagnostics; callers map errors to their own
  // records and never show this to a user.
  [[nodiscard]] std::string describe() const;

  friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

}  // namespace quillet::error

namespace quillet {
using error::Error;
using error::Result;
}  // namespace quillet
