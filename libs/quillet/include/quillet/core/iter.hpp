#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "quillet/core/mdict_file.hpp"
#include "quillet/core/records.hpp"
#include "quillet/types/key_entry.hpp"

namespace quillet::core::iter {

// Walks the key blocks in order through the file's key block cache, so a
// full walk decodes every key block once. After an error or the end it
// yields nothing more; the error itself is delivered once.
class KeyBlockWalk {
 public:
  explicit KeyBlockWalk(const MdictFile& file) : file_(&file) {}

  // The next key, or nothing at the end.
  [[nodiscard]] Result<std::optional<keys::KeyHit>> next_hit();
  [[nodiscard]] const MdictFile& file() const { return *file_; }

 private:
  const MdictFile* file_;
  std::size_t block_index_ = 0;
  std::shared_ptr<const keys::DecodedKeyBlock> block_;
  std::size_t entry_index_ = 0;
  bool finished_ = false;
};

// Every record descriptor in ordinal order.
class RecordIter {
 public:
  explicit RecordIter(const MdictFile& file) : walk_(file) {}
  [[nodiscard]] std::optional<Result<records::RecordDescriptor>> next();

 private:
  KeyBlockWalk walk_;
  bool finished_ = false;
};

// Every key in ordinal order.
class KeyIter {
 public:
  explicit KeyIter(const MdictFile& file) : walk_(file) {}
  [[nodiscard]] std::optional<Result<types::KeyEntry>> next();

 private:
  KeyBlockWalk walk_;
  bool finished_ = false;
};

// Decodes every record block once, in order, through the file's record block
// cache. A check of a whole file walks it besides the keys: record bytes that
// no key's record covers are read by nothing else, so without it their
// checksums would go unchecked. After an error or the end it yields nothing
// more.
class RecordBlockWalk {
 public:
  explicit RecordBlockWalk(const MdictFile& file) : file_(&file) {}
  // The index of the block just decoded, or nothing after the last block.
  [[nodiscard]] std::optional<Result<std::size_t>> next();

 private:
  const MdictFile* file_;
  std::size_t block_index_ = 0;
  bool finished_ = false;
};

}  // namespace quillet::core::iter
