#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane_model::id {

// A 128-bit UUID. Job, session, lease, plan and operation ids are random
// version-4 UUIDs written in the hyphenated lower-case form
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;
  explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A new random version-4 UUID from the operating system's CSPRNG.
  [[nodiscard]] static Uuid new_v4();

  // Only the 36-character hyphenated lower-case form, as this program writes
  // ids; any version. Stored ids are compared as text, so an id written in
  // another form would never match its own record.
  [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
  // Every textual form a UUID parser commonly accepts, letters of either case:
  // hyphenated, 32 plain digits, braced "{...}" and "urn:uuid:...". For
  // recognising names (folders, URL parts) that are not compared as text.
  [[nodiscard]] static std::optional<Uuid> parse_any_form(std::string_view text);

  [[nodiscard]] const Bytes& bytes() const { return bytes_; }
  [[nodiscard]] int version() const { return bytes_[6] >> 4; }
  // Hyphenated lower-case text, 36 characters.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

// Random version-4 ids for a writer that needs one per row: the random bytes
// come from the operating system's CSPRNG a batch at a time, one system call
// per kBatch ids instead of one per id. One owner at a time; ids drawn before
// a fork would be drawn again in the child, so it is never shared across one.
class UuidV4Batch {
 public:
  static constexpr std::size_t kBatch = 256;
  // The hyphenated lower-case text of the next id.
  [[nodiscard]] std::string next_text();

 private:
  std::array<Uuid::Bytes, kBatch> pool_{};
  std::size_t used_ = kBatch;
};

// Shorthand for the text of a fresh random id.
[[nodiscard]] std::string new_uuid_v4_text();

// True when `text` is a version-4 UUID in hyphenated lower-case form with the
// RFC 4122 variant, i.e. exactly what `new_uuid_v4_text` produces.
[[nodiscard]] bool is_uuid_v4_text(std::string_view text);

}  // namespace vorlane_model::id
