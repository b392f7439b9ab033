/*
 * Collects a resource in memory by handing copy_to a sink that appends each run of bytes to a
 * string.
 */
#include "quillet_testing/resource_bytes.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace quillet_testing {

namespace {

class StringSink final : public quillet::core::records::ByteSink {
 public:
  vorlane_model::error::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string text;
};

}  // namespace

quillet::Result<std::string> resource_bytes(const quillet::mdd::MddResourceSpan& span) {
  StringSink sink;
  auto copied = span.copy_to(sink);
  if (!copied) return std::unexpected(copied.error());
  // The text is a member of the sink, so a plain return would copy it instead of moving it.
  return std::move(sink.text);
}

}  // namespace quillet_testing
