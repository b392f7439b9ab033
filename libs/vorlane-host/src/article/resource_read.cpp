#include <charconv>

#include "vorlane_host/article/byte_range.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/article/resource_stream.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_host {
namespace {

using vorlane_model::article::ByteRange;
using vorlane_model::article::ResourceResponse;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

constexpr const char* kUnsatisfiable = "Запрошенный диапазон ресурса недоступен";

// An optional plus sign, then one or more ASCII digits that fit 64 bits.
std::optional<std::uint64_t> range_number(std::string_view text) {
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

namespace resources {

Result<ByteRange> parse_http_range(std::string_view value, std::uint64_t total) {
  if (total == 0 || value.size() > kMaxRangeHeaderBytes)
    return fail("range_not_satisfiable", kUnsatisfiable);
  if (!value.starts_with("bytes=")) return fail("range_not_satisfiable", kUnsatisfiable);
  const std::string_view spec = value.substr(6);
  const std::size_t hyphen = spec.find('-');
  if (hyphen == std::string_view::npos) return fail("range_not_satisfiable", kUnsatisfiable);
  const std::string_view first = spec.substr(0, hyphen);
  const std::string_view second = spec.substr(hyphen + 1);
  if (second.find(',') != std::string_view::npos)
    return fail("range_not_satisfiable", kUnsatisfiable);
  std::optional<std::uint64_t> last;
  if (!second.empty()) {
    last = range_number(second);
    if (!last) return fail("range_not_satisfiable", kUnsatisfiable);
  }
  if (first.empty()) {
    if (!last || *last == 0) return fail("range_not_satisfiable", kUnsatisfiable);
    const std::uint64_t start = *last >= total ? 0 : total - *last;
    return ByteRange{start, total - 1};
  }
  const auto start = range_number(first);
  if (!start) return fail("range_not_satisfiable", kUnsatisfiable);
  const std::uint64_t end = last ? std::min(*last, total - 1) : total - 1;
  if (*start >= total || end < *start) return fail("range_not_satisfiable", kUnsatisfiable);
  return ByteRange{*start, end};
}

Result<std::size_t> ResourceStream::read(std::span<std::uint8_t> buffer) {
  if (remaining_ == 0 || buffer.empty()) return std::size_t{0};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer.size()));
  VORLANE_ASSIGN_OR_RETURN(const std::size_t got,
                           vorlane_model::fs::read_some_at(
                               file_.get(), std::as_writable_bytes(buffer.first(wanted)), offset_));
  offset_ += got;
  remaining_ -= got;
  return got;
}

}  // namespace resources

namespace library {

Result<ResourceResponse> LibraryService::read_resource(
    std::string_view token, std::string_view resource_id,
    std::optional<vorlane_model::article::ByteRange> range) const {
  if (!vorlane_model::encoding::is_hex_lower(resource_id, 64)) {
    return fail("unsafe_resource_path", "Некорректный идентификатор ресурса");
  }
  VORLANE_ASSIGN_OR_RETURN(ResourceGrant grant, engine_->article_resource(token, resource_id));
  VORLANE_ASSIGN_OR_RETURN(const auto folder,
                           engine_->package_path(grant.dictionary_id, grant.dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(auto package, vorlane_storage::package::PackageReader::open(folder));
  VORLANE_ASSIGN_OR_RETURN(const auto record, package.resource(resource_id));
  auto path = package.resource_path(resource_id);
  if (!path) {
    if (path.error().code == "file_not_found") {
      return fail("resource_not_found", "Файл ресурса отсутствует");
    }
    return std::unexpected(std::move(path).error());
  }
  const vorlane_model::fs::NotRegularErrors refusals{
      {"unsafe_resource_path", "Ожидался обычный файл внутри пакета"},
      {"unsafe_resource_path", "Ожидался обычный файл внутри пакета"}};
  VORLANE_ASSIGN_OR_RETURN(auto file, vorlane_model::fs::open_regular_no_follow(*path, refusals));
  if (file.size != record.bytes) return fail("resource_corrupted", "Размер ресурса изменился");
  const std::uint64_t size = file.size;
  if (!range) {
    auto body = std::make_unique<resources::ResourceStream>(std::move(file.fd), 0, size,
                                                            std::move(grant.lease));
    return ResourceResponse::whole(record.mime, size, std::move(body));
  }
  if (range->start >= size) return fail("range_not_satisfiable", kUnsatisfiable);
  const std::uint64_t last = range->end && *range->end < size ? *range->end : size - 1;
  if (last < range->start) return fail("range_not_satisfiable", kUnsatisfiable);
  auto body = std::make_unique<resources::ResourceStream>(
      std::move(file.fd), range->start, last - range->start + 1, std::move(grant.lease));
  return ResourceResponse::partial(record.mime, size, range->start, last, std::move(body));
}

}  // namespace library
}  // namespace vorlane_host
