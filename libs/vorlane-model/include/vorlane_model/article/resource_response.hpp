#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::article {

// The body of a resource response: yields exactly the body's bytes from its
// first one and releases the file when dropped. Implemented over the
// file-system primitives by the article reader.
class ResourceBody {
 public:
  virtual ~ResourceBody() = default;
  // Fills up to `buffer.size()` bytes; 0 at the end of the body.
  [[nodiscard]] virtual error::Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

// A resource ready for the article-resource server. No JSON form.
struct ResourceResponse {
  // 200 for the whole resource, 206 for a byte range.
  std::uint16_t status = 200;
  std::string mime;
  // First and last byte offset, inclusive; first <= last < total_size.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  std::uint64_t body_length = 0;
  std::uint64_t total_size = 0;
  std::unique_ptr<ResourceBody> body;

  [[nodiscard]] static ResourceResponse whole(std::string mime, std::uint64_t total_size,
                                              std::unique_ptr<ResourceBody> body);
  // `first <= last < total_size` is the caller's to ensure.
  [[nodiscard]] static ResourceResponse partial(std::string mime, std::uint64_t total_size,
                                                std::uint64_t first, std::uint64_t last,
                                                std::unique_ptr<ResourceBody> body);
};

}  // namespace vorlane_model::article
