#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/iter.hpp"
#include "quillet/core/mdict_file.hpp"

namespace quillet::mdx {

struct MdxEntry {
  std::string key;
  std::uint64_t ordinal = 0;
  std::string text;

  friend bool operator==(const MdxEntry&, const MdxEntry&) = default;
};

class MdxEntryIter;

// An MDict dictionary: keys with article text. Thread rules and lock order
// are those of `core::MdictFile`.
class MdxFile {
 public:
  // Opens with the default options.
  [[nodiscard]] static Result<MdxFile> open(std::string path);
  // A file opened as kind MDX with options of the caller's choosing.
  explicit MdxFile(core::MdictFile file) : file_(std::move(file)) {}

  // The entry of the key equal to `query`, or of the lowest ordinal whose
  // normalised key equals the normalised query; nothing when none does.
  [[nodiscard]] Result<std::optional<MdxEntry>> lookup(std::string_view query) const;
  [[nodiscard]] Result<MdxEntry> read_entry(core::records::RecordDescriptor descriptor) const;
  [[nodiscard]] MdxEntryIter entries() const;

  [[nodiscard]] const core::MdictFile& file() const { return file_; }

 private:
  core::MdictFile file_;
};

// Every entry in ordinal order; an error ends the walk.
class MdxEntryIter {
 public:
  explicit MdxEntryIter(const MdxFile& file) : file_(&file), records_(file.file()) {}
  [[nodiscard]] std::optional<Result<MdxEntry>> next();

 private:
  const MdxFile* file_;
  core::iter::RecordIter records_;
  bool finished_ = false;
};

}  // namespace quillet::mdx
