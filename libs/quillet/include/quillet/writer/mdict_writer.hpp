#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quillet/types/file_kind.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace quillet::writer {

// Receives the finished file's bytes in order, one piece per call.
using PieceSink = std::function<vorlane_model::error::Result<void>(std::string_view)>;
// Fills the span and returns the count, 0 at the end.
using PieceSource = std::function<vorlane_model::error::Result<std::size_t>(std::span<char>)>;

struct WriterOptions {
  types::FileKind kind = types::FileKind::Mdx;
  // Holds the two temporary files while the writer lives; their names are
  // removed as soon as they are open, so nothing is left behind there.
  std::filesystem::path scratch_folder;
  std::string title;
  std::string description;
  std::size_t record_block_bytes = 0x10000;
  std::size_t key_block_bytes = 0x8000;
  int zlib_level = 6;
};

// Writes one MDict file of engine 2.0: an MDX (UTF-8 keys and articles) or an
// MDD (UTF-16LE keys, raw resource bytes), every block zlib-compressed with
// its Adler-32. Values stream into a temporary file as they come, so memory
// holds only the keys; `finish` sorts the keys the way the reader compares
// them (its normalised form, then the bytes, then the order added), lays the
// values out in that order and pushes the whole file into a sink. Keys may
// repeat: each is its own entry. Used by one thread.
class MdictWriter {
 public:
  [[nodiscard]] static vorlane_model::error::Result<MdictWriter> create(WriterOptions options);
  MdictWriter(MdictWriter&&) noexcept;
  MdictWriter& operator=(MdictWriter&&) noexcept;
  ~MdictWriter();

  // A key is non-empty well-formed UTF-8 without NUL, at most 65,535 code
  // units of its stored form; else `mdict_key_invalid`. MDX values are UTF-8
  // article text (a closing NUL is added); MDD values are resource bytes.
  [[nodiscard]] vorlane_model::error::Result<void> add(std::string_view key,
                                                       std::string_view value);
  [[nodiscard]] vorlane_model::error::Result<void> add_streamed(std::string_view key,
                                                                const PieceSource& next);
  // Writes the file; the writer is spent afterwards. Returns its size.
  [[nodiscard]] vorlane_model::error::Result<std::uint64_t> finish(const PieceSink& out);

  [[nodiscard]] std::uint64_t entries() const;

 private:
  struct State;
  explicit MdictWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quillet::writer
