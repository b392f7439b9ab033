/*
 * Writes a package into a folder as a DSL dictionary: the cards, an annotation when the
 * description has text, and a resource archive when there is something to put in it. The package
 * is verified before a file is created. The archive's names are worked out before the cards,
 * because links and pictures in the cards are resolved against the same list that the archive is
 * filled from at the end. The first error stops the run and leaves what is already written in the
 * folder, for the folder's owner to clear.
 */
#include "vorlane_desktop/dsl_export/dsl_writer.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "dsl_export/buffered_file.hpp"
#include "dsl_export/dsl_card.hpp"
#include "dsl_export/resource_archive.hpp"
#include "vorlane_desktop/dsl_export/archive_names.hpp"
#include "vorlane_desktop/dsl_export/dsl_escape.hpp"
#include "vorlane_model/entry/legacy_converter_credit.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_storage::package::PackageReader;

constexpr std::uint32_t kPageSize = 32;
// Cards move the progress up to 85 and the finished run reports 99; the export job sets 100 itself
// once the result has its final name.
constexpr std::uint32_t kArticlesShare = 85;
constexpr std::uint32_t kWritten = 99;

// min(written × 85 / total, 85), the product saturating.
std::uint32_t articles_percent(std::uint64_t written, std::uint64_t total) {
  // The division shows beforehand whether the product would wrap. With 50 of 200 cards written,
  // 4250 / 200 gives 21. `total` must not be 0.
  const std::uint64_t product = written > std::numeric_limits<std::uint64_t>::max() / kArticlesShare
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : written * kArticlesShare;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(product / total, kArticlesShare));
}

Result<std::vector<ArchivedResource>> archived_resources(PackageReader& reader) {
  VORLANE_ASSIGN_OR_RETURN(auto rows, reader.resources());
  std::vector<ArchivedResource> archived;
  for (auto& row : rows) {
    // A row whose key gives no archive name is left out here, so neither the cards nor the archive
    // refer to it.
    if (auto name = archive_name(row.key)) archived.push_back({std::move(*name), std::move(row)});
  }
  return archived;
}

ArchiveNames names_of(const std::vector<ArchivedResource>& archived) {
  std::vector<std::string> names;
  names.reserve(archived.size());
  for (const auto& entry : archived) names.push_back(entry.name);
  return ArchiveNames(names);
}

Result<void> write_cards(PackageReader& reader, BufferedFile& file, const ArchiveNames& names,
                         const CancelToken& cancel, const ProgressCallback& progress) {
  // The manifest's count only scales the progress, and at least 1 keeps the division defined; the
  // loop itself ends at the first empty page.
  const std::uint64_t total = std::max<std::uint64_t>(reader.manifest().entries, 1);
  std::uint64_t written = 0;
  // Empty for the first page, then the source_order of the last entry written, which the next page
  // is asked to follow.
  std::optional<std::int64_t> after;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(auto page, reader.entries_page(kPageSize, after));
    if (page.empty()) return {};
    for (const auto& stored : page) {
      VORLANE_TRY(cancel.check());
      VORLANE_ASSIGN_OR_RETURN(const std::string text, card(stored.entry, names));
      VORLANE_TRY(file.write(text));
    }
    written += page.size();
    after = page.back().source_order;
    // With 100 entries the first full page reports 32 × 85 / 100 = 27.
    progress(articles_percent(written, total));
  }
}

Result<void> write_dictionary(PackageReader& reader, const std::filesystem::path& path,
                              const ArchiveNames& names, const CancelToken& cancel,
                              const ProgressCallback& progress) {
  VORLANE_ASSIGN_OR_RETURN(auto file, BufferedFile::create(path));
  VORLANE_TRY(file.write(kByteOrderMark));
  VORLANE_TRY(file.write(header_lines(reader.manifest().package.metadata)));
  VORLANE_TRY(write_cards(reader, file, names, cancel, progress));
  // The flush result is the function's result, so cards that did not reach the disk fail the
  // export.
  return file.flush_to_disk();
}

Result<void> write_annotation(const PackageReader& reader, const std::filesystem::path& path) {
  const std::string annotation = vorlane_model::entry::without_legacy_converter_credit(
      reader.manifest().package.metadata.description);
  // A description that held nothing but the credit is blank by now and gives no annotation file at
  // all.
  if (!has_text(annotation)) return {};
  VORLANE_ASSIGN_OR_RETURN(auto file, BufferedFile::create(path));
  VORLANE_TRY(file.write(kByteOrderMark));
  VORLANE_TRY(file.write(dsl_text(annotation)));
  return file.flush_to_disk();
}

}  // namespace

Result<void> write(PackageReader& reader, const std::filesystem::path& folder,
                   const CancelToken& cancel, const ProgressCallback& progress) {
  VORLANE_TRY(reader.verify_with_cancel(cancel));
  VORLANE_ASSIGN_OR_RETURN(const auto archived, archived_resources(reader));
  const ArchiveNames names = names_of(archived);
  VORLANE_TRY(write_dictionary(reader, folder / "dictionary.dsl", names, cancel, progress));
  VORLANE_TRY(write_annotation(reader, folder / "dictionary.ann"));
  if (!archived.empty()) {
    VORLANE_TRY(
        write_resource_archive(reader, folder / "dictionary.dsl.files.zip", archived, cancel));
  }
  // The archive step reports no progress of its own, so the value goes from the cards' last report
  // straight to this one.
  progress(kWritten);
  return {};
}

// Keeps the message of the inner error but replaces its code, so the steps wrapped with this all
// fail under one code.
AppError archive_error(const AppError& writer_error) {
  return AppError("export_archive_failed",
                  "Не удалось записать ресурсы DSL: " + writer_error.message);
}

}  // namespace vorlane_desktop::dsl_export
