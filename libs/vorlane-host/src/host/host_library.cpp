/*
 * Reads and edits the host's dictionary library and runs searches over it. Writing calls take the
 * writer guard first, check their input, then change either the catalog or the user data. Calls
 * that change groups or dictionaries also reload the shared snapshot under its exclusive lock,
 * while a search copies that snapshot and leases its versions under the shared lock, then runs
 * without it. Names, descriptions and favourites are stored as JSON settings apart from the
 * catalog, with a separate mutex for the user data.
 */
#include <mutex>
#include <shared_mutex>

#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_search/query/search_service.hpp"
#include "vorlane_storage/identifier.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_host {

namespace json = vorlane_model::json;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr std::string_view kFavoritesKey = "dictionary_favorites";
// Both limits count Unicode scalar values, not bytes. The message in edit_dictionary spells out
// the same two numbers, so they have to change together.
constexpr std::size_t kMaxNameLength = 200;
constexpr std::size_t kMaxDescriptionLength = 8000;

// Gives each dictionary its own setting, so id "abc" is stored under "dictionary.details.abc". The
// reader and the writer of the details both build the key here.
std::string details_key(const std::string& dictionary_id) {
  return "dictionary.details." + dictionary_id;
}

auto dictionary_not_found() {
  return fail("dictionary_not_found", "Словарь не найден");
}

// A malformed id fails validation before the catalog is asked, so callers can tell it from a
// well-formed id that names no dictionary.
Result<void> require_dictionary(Inner& inner, const std::string& dictionary_id) {
  VORLANE_TRY(vorlane_storage::validate_identifier(dictionary_id));
  VORLANE_ASSIGN_OR_RETURN(bool exists, inner.catalog->dictionary_exists(dictionary_id));
  if (!exists) return dictionary_not_found();
  return {};
}

// The range from tab to carriage return takes in line feed, vertical tab and form feed. No-break
// spaces count too, but the zero width space U+200B does not, as that range ends at U+200A.
bool is_white_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text's scalar values with white space at both ends dropped.
std::u32string trimmed_scalars(std::string_view text) {
  std::u32string scalars;
  // The loop has no step of its own: next_code_point moves pos past the bytes it has read.
  for (std::size_t pos = 0; pos < text.size();)
    scalars.push_back(vorlane_model::text::next_code_point(text, pos));
  std::size_t first = 0;
  while (first < scalars.size() && is_white_space(scalars[first])) ++first;
  // For " ab " first is 1 and last ends at 3, which leaves two scalars. Text that is all white
  // space stops at last == first and gives an empty result.
  std::size_t last = scalars.size();
  while (last > first && is_white_space(scalars[last - 1])) --last;
  return scalars.substr(first, last - first);
}

// Counts without building a string. A Cyrillic letter takes two bytes in UTF-8 but adds one here.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count)
    (void)vorlane_model::text::next_code_point(text, pos);
  return count;
}

std::string to_utf8(const std::u32string& scalars) {
  std::string out;
  for (char32_t c : scalars) vorlane_model::text::append_utf8(out, c);
  return out;
}

// Reads a setting's JSON text as T; invalid_data when it is not one.
template <class T>
Result<T> read_setting(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return std::unexpected(AppError(value.error()));
  return std::move(*value);
}

}  // namespace

vorlane_storage::catalog::CatalogSnapshot Host::library_snapshot() const {
  // The copy is made before the lock is released, so the caller gets a consistent snapshot that
  // later changes do not touch.
  std::shared_lock lock(inner_->snapshot_mutex);
  return inner_->snapshot;
}

Result<std::vector<vorlane_storage::catalog::CatalogDictionary>> Host::dictionaries_page(
    std::optional<std::string> after, std::uint32_t limit) const {
  return inner_->catalog->dictionaries_page(after, limit);
}

Result<vorlane_model::package::PackageMetadata> Host::dictionary_metadata(
    const std::string& dictionary_id, const std::string& version) const {
  // Goes through the full manifest, so each call opens the package just as dictionary_manifest
  // does.
  VORLANE_ASSIGN_OR_RETURN(auto manifest, dictionary_manifest(dictionary_id, version));
  return std::move(manifest.package);
}

Result<vorlane_model::package::PackageManifest> Host::dictionary_manifest(
    const std::string& dictionary_id, const std::string& version) const {
  VORLANE_ASSIGN_OR_RETURN(auto folder, inner_->packages.path(dictionary_id, version));
  VORLANE_ASSIGN_OR_RETURN(auto reader, vorlane_storage::package::PackageReader::open(folder));
  return reader.manifest();
}

Result<std::optional<std::pair<std::string, std::string>>> Host::dictionary_override(
    const std::string& dictionary_id) const {
  VORLANE_TRY(vorlane_storage::validate_identifier(dictionary_id));
  std::optional<std::string> text;
  {
    // The mutex covers just the read; the JSON is parsed after it is released.
    std::lock_guard lock(inner_->user_mutex);
    VORLANE_ASSIGN_OR_RETURN(text, inner_->user_data.setting(details_key(dictionary_id)));
  }
  // A missing setting is a normal answer, meaning that nothing was overridden, and is kept apart
  // from a read error.
  if (!text) return std::optional<std::pair<std::string, std::string>>();
  VORLANE_ASSIGN_OR_RETURN(auto pair, read_setting<std::vector<std::string>>(*text));
  // edit_dictionary writes exactly [name, description]. An array of another length is reported as
  // an error, not taken for a missing override.
  if (pair.size() != 2)
    return std::unexpected(AppError(json::invalid_length(pair.size(), "2 elements")));
  return std::optional(std::pair(std::move(pair[0]), std::move(pair[1])));
}

Result<void> Host::edit_dictionary(const std::string& dictionary_id, const std::string& name,
                                   const std::string& description) {
  // Held until return, so remove_dictionary, which needs the same guard, cannot delete the
  // dictionary between the check and the write.
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  VORLANE_TRY(require_dictionary(*inner_, dictionary_id));
  const auto trimmed = trimmed_scalars(name);
  // The name is measured after trimming: 200 letters with spaces around them pass, a name of
  // spaces alone fails. The description may be empty and is measured and stored with its white
  // space.
  if (trimmed.empty() || trimmed.size() > kMaxNameLength ||
      scalar_count(description) > kMaxDescriptionLength)
    return fail("invalid_dictionary_details",
                "Укажите название до 200 символов и описание до 8000 символов");
  const auto value = json::to_compact(std::vector<std::string>{to_utf8(trimmed), description});
  std::lock_guard lock(inner_->user_mutex);
  return inner_->user_data.set_setting(details_key(dictionary_id), value);
}

Result<std::set<std::string>> Host::favorite_dictionaries() const {
  std::optional<std::string> text;
  {
    std::lock_guard lock(inner_->user_mutex);
    VORLANE_ASSIGN_OR_RETURN(text, inner_->user_data.setting(kFavoritesKey));
  }
  if (!text) return std::set<std::string>();
  VORLANE_ASSIGN_OR_RETURN(auto ids, read_setting<std::vector<std::string>>(*text));
  // The set drops duplicate ids and puts them in order, so the next save writes a sorted list.
  return std::set<std::string>(ids.begin(), ids.end());
}

Result<void> Host::set_dictionary_favorite(const std::string& dictionary_id, bool favorite) {
  // Changing favourites means reading the list, altering it and writing it back, with user_mutex
  // released in between. The writer guard keeps two such calls from overwriting each other's
  // change.
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // Unmarking needs no dictionary: a removed one must be able to leave.
  if (favorite) {
    VORLANE_TRY(require_dictionary(*inner_, dictionary_id));
  } else {
    VORLANE_TRY(vorlane_storage::validate_identifier(dictionary_id));
  }
  VORLANE_ASSIGN_OR_RETURN(auto ids, favorite_dictionaries());
  // Marking a favourite twice, or unmarking an id that is not in the list, leaves the set as it
  // was and still succeeds.
  if (favorite) {
    ids.insert(dictionary_id);
  } else {
    ids.erase(dictionary_id);
  }
  const auto value = json::to_compact(std::vector<std::string>(ids.begin(), ids.end()));
  // Locked only now because favorite_dictionaries takes the same mutex itself.
  std::lock_guard lock(inner_->user_mutex);
  return inner_->user_data.set_setting(kFavoritesKey, value);
}

Result<void> Host::save_group(const std::string& group_id, const std::string& title,
                              const std::vector<std::string>& dictionary_ids) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // Held over both the catalog change and the reload, so no reader copies the old snapshot once
  // the catalog has moved on.
  std::unique_lock lock(inner_->snapshot_mutex);
  VORLANE_TRY(inner_->catalog->save_group(group_id, title, dictionary_ids));
  VORLANE_ASSIGN_OR_RETURN(inner_->snapshot, inner_->catalog->snapshot());
  return {};
}

Result<void> Host::remove_group(const std::string& group_id) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  std::unique_lock lock(inner_->snapshot_mutex);
  VORLANE_TRY(inner_->catalog->remove_group(group_id));
  VORLANE_ASSIGN_OR_RETURN(inner_->snapshot, inner_->catalog->snapshot());
  return {};
}

Result<void> Host::remove_dictionary(const std::string& dictionary_id) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  VORLANE_TRY(require_dictionary(*inner_, dictionary_id));
  // The writer guard also keeps retry_job from putting a finished job back in the queue during
  // this scan. A row that cannot be decoded stops the removal.
  VORLANE_ASSIGN_OR_RETURN(auto rows, inner_->catalog->jobs());
  for (const auto& row : rows) {
    VORLANE_ASSIGN_OR_RETURN(auto job, jobs::decode_job(row));
    if (job.snapshot.dictionary_id == dictionary_id &&
        vorlane_model::jobs::is_unfinished(job.snapshot.stage))
      return fail("dictionary_busy", "Дождитесь завершения операции со словарём");
  }
  // Taken after the job scan, so readers wait only for the removal and the reload. A search has
  // either leased its versions before this point or will see the new snapshot.
  std::unique_lock lock(inner_->snapshot_mutex);
  VORLANE_TRY(inner_->catalog->remove_dictionary(dictionary_id));
  VORLANE_ASSIGN_OR_RETURN(inner_->snapshot, inner_->catalog->snapshot());
  inner_->refresh_typos();
  return {};
}

Result<vorlane_model::search::SearchPage> Host::search(
    vorlane_model::search::SearchRequest request,
    const vorlane_model::import::CancelToken& cancel) const {
  using vorlane_model::search::SearchScope;
  using vorlane_model::search::SearchScopeType;
  if (request.scope.type == SearchScopeType::favorites) {
    // Favourites become a plain list of ids here, before the snapshot lock is taken, so the search
    // service gets an explicit dictionary scope.
    VORLANE_ASSIGN_OR_RETURN(auto ids, favorite_dictionaries());
    request.scope = SearchScope::dictionaries({ids.begin(), ids.end()});
  }
  vorlane_storage::catalog::CatalogSnapshot snapshot;
  // Declared outside the block below so that the leases last until the search has returned, not
  // just until the lock is released.
  std::vector<leases::VersionLease> held;
  {
    // The copy and the leases need one lock: with a gap between them, a version in the copy could
    // be removed before it was leased.
    std::shared_lock lock(inner_->snapshot_mutex);
    snapshot = inner_->snapshot;
    VORLANE_ASSIGN_OR_RETURN(held, inner_->leases->acquire_all(snapshot.dictionaries));
  }
  // The leases keep every version the search can reach from the clean-up.
  vorlane_search::query::SearchService service(inner_->search_index);
  return service.search(std::move(request), snapshot, cancel);
}

Result<std::pair<bool, bool>> Host::search_readiness(const std::string& dictionary_id,
                                                     const std::string& version) const {
  VORLANE_ASSIGN_OR_RETURN(auto generation, inner_->search_index->active_generation());
  VORLANE_ASSIGN_OR_RETURN(
      auto segment, inner_->search_index->segment_status(generation, dictionary_id, version));
  // A version with no segment in the active generation is reported as not ready, not as an error.
  // The pair holds headwords first, then full text.
  if (!segment) return std::pair(false, false);
  return std::pair(segment->headwords_ready, segment->fts_ready);
}

std::filesystem::path Host::working_directory() const {
  auto parent = inner_->root.parent_path();
  // A root of "/data/profile" gives "/data". A bare "profile" has an empty parent, so the root
  // itself is used.
  return parent.empty() ? inner_->root : parent;
}

}  // namespace vorlane_host
