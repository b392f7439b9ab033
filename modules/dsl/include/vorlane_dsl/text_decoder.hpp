#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_dsl/byte_source.hpp"
#include "vorlane_model/import/encoding_choice.hpp"

namespace vorlane_dsl {

// The encoding of a DSL source by its first bytes: a byte order mark
// (UTF-8, UTF-16LE, UTF-16BE), else UTF-16 by the high bytes below 0x20
// that text before U+2000 puts in one half of each unit, else UTF-8 when
// the bytes are
// well-formed UTF-8, else the code page a "#CODE_PAGE" or
// "#SOURCE_CODE_PAGE" header names, else windows-1251 (the code page of the
// Cyrillic dictionaries that make up most single-byte DSL files).
[[nodiscard]] std::string detect_encoding(std::span<const char> head);

// The ICU converter name for a DSL code page header value ("Cyrillic",
// "Latin", ...), or the value itself when it names none of them.
[[nodiscard]] std::string code_page_label(std::string_view value);

// Source bytes turned into UTF-8 through ICU, in pieces. Ill-formed input
// (a broken sequence, a lone surrogate) becomes U+FFFD; a leading byte order
// mark is dropped.
class DecodedStream {
 public:
  // The encoding is the user's choice, else detected from the first bytes.
  // An unknown label fails with invalid_encoding.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<DecodedStream>> open(
      ByteSource& source, const vorlane_model::import::EncodingChoice& choice);
  ~DecodedStream();
  DecodedStream(const DecodedStream&) = delete;
  DecodedStream& operator=(const DecodedStream&) = delete;

  // Appends the next piece of text to `out`; false at the end.
  [[nodiscard]] vorlane_model::error::Result<bool> read(std::string& out);
  // The encoding in use: the label chosen or detected.
  [[nodiscard]] const std::string& encoding() const { return encoding_; }
  [[nodiscard]] ByteSource& source() { return source_; }

 private:
  struct Converters;
  DecodedStream(ByteSource& source, std::string encoding, std::unique_ptr<Converters> converters);
  [[nodiscard]] vorlane_model::error::Result<void> convert(std::span<const char> input, bool flush,
                                                           std::string& out);

  ByteSource& source_;
  std::string encoding_;
  std::unique_ptr<Converters> converters_;
  std::vector<char> pending_;  // the bytes read for detection, not yet converted
  std::vector<char> buffer_;
  bool at_start_ = true;
  bool ended_ = false;
};

// Opens a converter pair for `label` and decodes `bytes` whole; for the
// small files beside a dictionary (its annotation).
[[nodiscard]] vorlane_model::error::Result<std::string> decode_all(
    ByteSource& source, const vorlane_model::import::EncodingChoice& choice, std::uint64_t limit);

}  // namespace vorlane_dsl
