#pragma once

#include <cstdint>
#include <memory>

#include "vorlane_host/article/article_engine.hpp"
#include "vorlane_model/article/resource_response.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_host::resources {

// The body of a resource response: the open file, the next byte to deliver,
// the bytes still to deliver, and a lease that keeps the dictionary version
// from deletion until the stream is dropped. One thread at a time.
class ResourceStream final : public vorlane_model::article::ResourceBody {
 public:
  ResourceStream(vorlane_model::fs::UniqueFd file, std::uint64_t offset, std::uint64_t length,
                 std::unique_ptr<library::VersionHold> lease)
      : file_(std::move(file)), offset_(offset), remaining_(length), lease_(std::move(lease)) {}

  // Up to the buffer's size and never past the range; 0 once it is
  // delivered, or when the file ends early. A read error leaves the count.
  [[nodiscard]] vorlane_model::error::Result<std::size_t> read(
      std::span<std::uint8_t> buffer) override;

 private:
  vorlane_model::fs::UniqueFd file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::unique_ptr<library::VersionHold> lease_;
};

}  // namespace vorlane_host::resources
