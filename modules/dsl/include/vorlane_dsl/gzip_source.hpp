#pragma once

#include <memory>
#include <vector>

#include "vorlane_dsl/byte_source.hpp"
#include "vorlane_dsl/read_limits.hpp"

namespace vorlane_dsl {

// A ".dsl.dz" file (dictzip: gzip whose header carries a chunk index, which a
// sequential reader does not need) inflated as it is read; several gzip
// members in a row are read one after the other. The host does not re-pack
// such a file, so its unpacked size is held to the archive limits: at most
// 2,000 times the packed size and at most 32 GiB (`limits`), else archive_limit. Bytes
// that are not gzip, or a truncated stream, fail with invalid_source.
class GzipSource final : public ByteSource {
 public:
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<GzipSource>> open(
      std::unique_ptr<ByteSource> packed, UnpackLimits limits = {});
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  [[nodiscard]] vorlane_model::error::Result<std::size_t> read(std::span<char> buffer) override;
  [[nodiscard]] std::uint64_t position() const override { return packed_->position(); }
  [[nodiscard]] std::uint64_t total() const override { return packed_->total(); }

 private:
  struct Stream;
  GzipSource(std::unique_ptr<ByteSource> packed, UnpackLimits limits);
  [[nodiscard]] vorlane_model::error::Result<void> refill();
  [[nodiscard]] vorlane_model::error::Result<void> check_limit() const;

  std::unique_ptr<ByteSource> packed_;
  UnpackLimits limits_;
  std::unique_ptr<Stream> stream_;
  std::vector<char> input_;
  bool input_ended_ = false;
  bool member_ended_ = false;
  bool finished_ = false;
  std::uint64_t unpacked_ = 0;
};

// True when the bytes begin as a gzip stream does.
[[nodiscard]] bool looks_gzip(std::span<const char> head);

}  // namespace vorlane_dsl
