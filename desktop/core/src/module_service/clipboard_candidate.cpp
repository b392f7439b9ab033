/*
 * Turns what the clipboard holds, a link or a list of copied files, into an offer for a module's
 * panel. clipboard_candidate gets the module's import formats and the clipboard's input, and
 * offer_of sends that input down the link or the file path; either yields a count, one file name
 * and a SHA-256 id. The panel gets only these three values, while the input itself stays on the
 * session under the same id. The session's clipboard_mutex is held for the whole run.
 */
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_desktop/import_sources/clipboard.hpp"
#include "vorlane_desktop/import_sources/download_names.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::module_service {

namespace {

using import_sources::ClipboardInput;
using Json = vorlane_model::json::Value;

// The most copied files a panel is offered.
constexpr std::size_t kMaxClipboardFiles = 256;

// What the panel is told of a candidate.
struct Offer {
  std::size_t count = 0;
  std::string file_name;
  std::string id;
};

bool zip_named(std::string name) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which the bytes of a UTF-8 name can be where char is signed.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.ends_with(".zip");
}

bool any_format_takes(const std::vector<ImportFormat>& formats, const std::string& name) {
  if (zip_named(name)) return true;
  for (const auto& format : formats)
    if (format.matches(name)) return true;
  return false;
}

// A copied path a format may take: an absolute path of a regular file (its
// own metadata) with a name a format or the ZIP rule accepts.
bool accepted(const std::filesystem::path& path, const std::vector<ImportFormat>& formats) {
  if (!path.is_absolute() || !path.has_filename()) return false;
  // lstat does not follow links, so a symbolic link to a regular file is refused.
  auto status = vorlane_model::fs::file_system().lstat(path);
  if (!status || !S_ISREG(status->st_mode)) return false;
  if (any_format_takes(formats, vorlane_model::text::to_well_formed_utf8(path.filename().native())))
    return true;
  // Reached only when the name matched nothing; an error from the check counts as not a ZIP.
  auto zip = import_sources::is_zip(path);
  return zip && *zip;
}

// Every path enters the digest, accepted or not, so the id changes with
// anything the clipboard's list changes in.
std::optional<Offer> files_offer(const std::vector<std::filesystem::path>& files,
                                 const std::vector<ImportFormat>& formats) {
  if (files.size() > kMaxClipboardFiles) return std::nullopt;
  vorlane_model::crypto::Sha256 digest;
  Offer offer;
  for (const auto& path : files) {
    // The size + 1 takes in the terminating NUL, which keeps the borders between paths: without it
    // "/a", "/b/c" and "/a/b", "/c" would both be hashed as "/a/b/c".
    digest.update(std::string_view(path.native().c_str(), path.native().size() + 1));
    if (!accepted(path, formats)) continue;
    // With three paths of which the last two are accepted, count ends at 2 and file_name is that
    // of the second path.
    if (offer.count++ == 0)
      offer.file_name = vorlane_model::text::to_well_formed_utf8(path.filename().native());
  }
  if (offer.count == 0) return std::nullopt;
  offer.id = digest.finish_hex();
  return offer;
}

std::optional<Offer> link_offer(const vorlane_model::url::Url& link,
                                const std::vector<ImportFormat>& formats) {
  auto name = import_sources::link_file_name(link);
  if (!name || !any_format_takes(formats, *name)) return std::nullopt;
  return Offer{1, std::move(*name), vorlane_model::crypto::sha256_hex(link.href())};
}

std::optional<Offer> offer_of(const ClipboardInput& input,
                              const std::vector<ImportFormat>& formats) {
  return input.is_link() ? link_offer(*input.link, formats) : files_offer(input.files, formats);
}

}  // namespace

ModuleUiService::Result<Json> ModuleUiService::clipboard_candidate(
    const std::shared_ptr<UiSession>& session) {
  std::lock_guard lock(session->clipboard_mutex);
  // Dropped before anything can fail, so an early return below leaves no older candidate behind.
  session->clipboard.reset();
  VORLANE_ASSIGN_OR_RETURN(auto formats, source_formats(*manager_, session->module_ref().id));
  if (formats.empty() || framework_ == nullptr) return reply();
  auto input = import_sources::clipboard(*framework_);
  if (!input) return reply();
  auto offer = offer_of(*input, formats);
  if (!offer) return reply();
  Json data = {{"count", offer->count}, {"file_name", offer->file_name}, {"id", offer->id}};
  // The reply is built before the candidate is stored, so a failed reply leaves the session
  // without one.
  VORLANE_ASSIGN_OR_RETURN(auto value, reply(data));
  session->clipboard = ClipboardCandidate{
      std::move(offer->id), std::make_shared<const ClipboardInput>(std::move(*input))};
  return value;
}

}  // namespace vorlane_desktop::module_service
