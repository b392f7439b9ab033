#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::user_data {

// The settings schema this build writes.
inline constexpr std::uint32_t kUserSchemaVersion = 1;

// The profile's user settings, `user.sqlite`: a key/value table of texts
// whose keys and formats belong to the library engine. One connection and no
// lock of its own: the owner serialises the calls.
class UserData {
 public:
  // Creates the profile folder when missing, opens `<profile>/user.sqlite`
  // and brings a new file to schema version 1 (unsupported_schema_version for
  // any version but 0 and 1).
  [[nodiscard]] static vorlane_model::error::Result<UserData> open(
      const std::filesystem::path& profile);

  [[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> setting(
      std::string_view key);
  [[nodiscard]] vorlane_model::error::Result<void> set_setting(std::string_view key,
                                                               std::string_view value);

 private:
  explicit UserData(sqlite::Connection connection) : connection_(std::move(connection)) {}
  sqlite::Connection connection_;
};

}  // namespace vorlane_storage::user_data
