#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quillet/core/mdict_file.hpp"
#include "quillet/core/records.hpp"

namespace quillet::mdd {

class MddResourceSpan;

// An MDict resource file: resource paths with raw bytes. Shared so that every
// span handed out keeps the file open.
class MddFile {
 public:
  [[nodiscard]] static Result<MddFile> open_with_options(const std::string& path,
                                                         const types::OpenOptions& options);
  // The same for a file already open as `fd` (`MdictFile::adopt`).
  [[nodiscard]] static Result<MddFile> adopt(vorlane_model::fs::UniqueFd fd, std::string name,
                                             const types::OpenOptions& options);

  // The resource at `ordinal`; nothing past the last key.
  [[nodiscard]] Result<std::optional<MddResourceSpan>> span_at(std::uint64_t ordinal) const;

  [[nodiscard]] const core::MdictFile& file() const { return *file_; }
  [[nodiscard]] const std::shared_ptr<const core::MdictFile>& shared() const { return file_; }

 private:
  explicit MddFile(std::shared_ptr<const core::MdictFile> file) : file_(std::move(file)) {}
  std::shared_ptr<const core::MdictFile> file_;
};

// One resource's bytes, streamed block by block without a length limit.
class MddResourceSpan {
 public:
  MddResourceSpan(std::string key, std::uint64_t ordinal,
                  std::shared_ptr<const core::MdictFile> file, std::uint64_t start,
                  std::uint64_t end)
      : key_(std::move(key)),
        ordinal_(ordinal),
        file_(std::move(file)),
        start_(start),
        end_(end),
        length_(end - start) {}

  // Writes the resource into `sink`; returns the byte count.
  [[nodiscard]] Result<std::uint64_t> copy_to(core::records::ByteSink& sink) const;

  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] std::uint64_t ordinal() const { return ordinal_; }
  [[nodiscard]] std::uint64_t start() const { return start_; }
  [[nodiscard]] std::uint64_t end() const { return end_; }
  [[nodiscard]] std::uint64_t length() const { return length_; }

 private:
  std::string key_;
  std::uint64_t ordinal_;
  std::shared_ptr<const core::MdictFile> file_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::uint64_t length_;
};

}  // namespace quillet::mdd
