#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quillet/error/error.hpp"

namespace quillet::format::common::encoding {

// The text encodings of MDict keys and articles; every text leaves the
// reader as UTF-8.
struct TextEncoding {
  enum class Value : std::uint8_t { Utf8, Utf16Le, Gbk, Gb18030, Big5 };
  Value value = Value::Utf8;

  // An absent label is UTF-8; labels are trimmed and compared without ASCII
  // case. Latin-1 and anything unknown are Unsupported.
  [[nodiscard]] static Result<TextEncoding> from_label(std::optional<std::string_view> label);

  // The most UTF-8 bytes that `bytes` stored bytes can decode to.
  [[nodiscard]] Result<std::uint64_t> max_decoded_len(std::uint64_t bytes) const;

  // The bytes from `start` up to the next terminator (one zero byte, or one
  // zero 16-bit unit aligned to `start` for UTF-16LE) and the offset just
  // past it.
  [[nodiscard]] Result<std::pair<std::span<const std::uint8_t>, std::size_t>> split_terminated(
      std::span<const std::uint8_t> buffer, std::size_t start, std::string_view what) const;

  // Strict decoding: bytes the encoding does not define fail as InvalidText.
  [[nodiscard]] Result<std::string> decode(std::span<const std::uint8_t> bytes,
                                           std::string_view what) const;

  // The label reported by `decode` ("utf-8", "utf-16le", "gbk", ...).
  [[nodiscard]] std::string_view label() const;
  [[nodiscard]] bool is_utf16() const { return value == Value::Utf16Le; }

  friend bool operator==(const TextEncoding&, const TextEncoding&) = default;
};

// Decodes GBK, GB18030 or Big5 in one call, refusing undefined sequences.
[[nodiscard]] Result<std::string> decode_legacy(TextEncoding encoding,
                                                std::span<const std::uint8_t> bytes,
                                                std::string_view what, std::string_view label);

}  // namespace quillet::format::common::encoding
