#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_host::profile_upgrade {

// The crash journal of a restore, `<transition name>.restore.json` beside
// the profile: where the verified copy waits and where the current profile
// goes. It exists exactly while the two folders are being swapped.
struct RestoreJournal {
  vorlane_module_contracts::wire::NativePathV1 staged;
  vorlane_module_contracts::wire::NativePathV1 preserved;

  friend bool operator==(const RestoreJournal&, const RestoreJournal&) = default;
};

// The longest journal the writer makes: two absolute paths, each shorter
// than PATH_MAX (no longer one can be created), in Base64 with their
// members around them.
inline constexpr std::size_t kRestoreJournalLimit = 2 * ((PATH_MAX + 2) / 3 * 4 + 256) + 256;

// Compact text, no trailing newline.
[[nodiscard]] std::string journal_text(const RestoreJournal& journal);

// Both members required, unknown ones skipped, a repeated one refused, only
// white space after the value; failures are `invalid_data`.
[[nodiscard]] vorlane_model::error::Result<RestoreJournal> parse_journal(std::string_view text);

}  // namespace vorlane_host::profile_upgrade

namespace vorlane_model::json {

template <>
struct Codec<vorlane_host::profile_upgrade::RestoreJournal> {
  static void write(JsonWriter& out, const vorlane_host::profile_upgrade::RestoreJournal& journal);
  static JsonResult<vorlane_host::profile_upgrade::RestoreJournal> read(const Node& node);
};

}  // namespace vorlane_model::json
