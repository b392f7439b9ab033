/*
 * Turns an opened package into the two MDict files: entries become article and link records of the
 * MDX, resources become records of the MDD. Both paths create a writer with the package's title
 * and description, feed it record by record, and only then finish it into the outbox. A failure
 * ends the file being written, except for a key the writer refuses as invalid, which is counted
 * and passed over. The caller's counts are added to, not reset, so skipped keys sum up over both
 * files.
 */
#include "dictionary_files.hpp"

#include "quillet/writer/mdict_writer.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_mdict_export/article_keys.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_storage/package/resource_key.hpp"

namespace vorlane_mdict_export {
namespace {

using quillet::writer::MdictWriter;
using vorlane_model::error::Result;
using vorlane_module_contracts::export_::is_style_sheet_key;
using vorlane_module_contracts::export_::kStyleSheetKey;
using vorlane_module_contracts::wire::OutboxRefV1;

Result<MdictWriter> writer_for(quillet::types::FileKind kind,
                               const vorlane_storage::package::PackageReader& reader,
                               const vorlane_module_sdk::worker::OutboxWriter& outbox) {
  quillet::writer::WriterOptions options;
  options.kind = kind;
  options.scratch_folder = outbox.folder();
  const auto& metadata = reader.manifest().package.metadata;
  options.title = metadata.title;
  options.description = metadata.description;
  return MdictWriter::create(std::move(options));
}

// Whether the writer took the key: one the file cannot hold is skipped and
// counted; other failures stop.
Result<bool> taken(Result<void> added, ExportCounts& counts) {
  if (added) return true;
  if (added.error().code != "mdict_key_invalid") return std::unexpected(added.error());
  ++counts.skipped_keys;
  // False rather than an error, so the caller can go on with other keys yet leave this one out of
  // its totals.
  return false;
}

Result<bool> add_key(MdictWriter& writer, const std::string& key, std::string_view value,
                     ExportCounts& counts) {
  return taken(writer.add(key, value), counts);
}

Result<void> add_article(MdictWriter& writer, const vorlane_model::entry::ImportedEntry& entry,
                         ExportCounts& counts) {
  const auto keys = article_keys(entry);
  // An article with no usable headword counts as one skipped key, and the export goes on.
  if (!keys) {
    ++counts.skipped_keys;
    return {};
  }
  std::string record(kStyleSheetLink);
  record += entry.html;
  VORLANE_ASSIGN_OR_RETURN(const bool added, add_key(writer, keys->main, record, counts));
  // Without its main record the article gets no links, since they would point at a key the file
  // refused. Its alternates are not counted as skipped either.
  if (!added) return {};
  ++counts.articles;
  // One record text serves all alternates: main кот with котик and кошак adds 1 to articles and 2
  // to links.
  const std::string link = link_record(keys->main);
  for (const auto& alternate : keys->alternates) {
    VORLANE_ASSIGN_OR_RETURN(const bool linked, add_key(writer, alternate, link, counts));
    if (linked) ++counts.links;
  }
  return {};
}

// The outbox supplies the sink and the writer's finish fills it, so the file is produced inside
// write_produced. The lambda holds the caller's writer by reference and must not be kept beyond
// this call.
Result<OutboxRefV1> publish(MdictWriter& writer, vorlane_module_sdk::worker::OutboxWriter& outbox,
                            std::string name, std::string type, std::string ordinal) {
  return outbox.write_produced(
      name, std::move(type), std::move(ordinal),
      [&writer](const vorlane_module_sdk::worker::OutboxWriter::PieceWriter& out) -> Result<void> {
        VORLANE_TRY(writer.finish(out));
        return {};
      });
}

Result<void> add_resource(MdictWriter& writer, vorlane_storage::package::PackageReader& reader,
                          const vorlane_model::package::ResourceMetadata& resource,
                          ExportCounts& counts) {
  // Package keys are already in the MDD's form ("\img\a.png").
  auto key = vorlane_storage::package::safe_resource_key(resource.key);
  if (!key) {
    ++counts.skipped_keys;
    return {};
  }
  // The program's own sheet is the one the articles link.
  if (is_style_sheet_key(*key)) return {};
  VORLANE_ASSIGN_OR_RETURN(const auto path, reader.resource_path(resource.resource_id));
  VORLANE_ASSIGN_OR_RETURN(const auto file, vorlane_model::fs::open_read(path));
  // The writer pulls the bytes in pieces instead of taking one whole string. The callback refers
  // to the local file handle, which stays open until this function returns.
  auto added = writer.add_streamed(*key, [&file](std::span<char> piece) {
    return vorlane_model::fs::read_some(file.get(), std::as_writable_bytes(piece));
  });
  VORLANE_ASSIGN_OR_RETURN(const bool stored, taken(std::move(added), counts));
  if (stored) ++counts.resources;
  return {};
}

}  // namespace

Result<OutboxRefV1> write_mdx(vorlane_storage::package::PackageReader& reader,
                              vorlane_module_sdk::worker::OutboxWriter& outbox,
                              const vorlane_model::import::CancelToken& cancel,
                              ExportCounts& counts) {
  VORLANE_ASSIGN_OR_RETURN(auto writer, writer_for(quillet::types::FileKind::Mdx, reader, outbox));
  VORLANE_TRY(
      reader.for_each_entry([&](vorlane_storage::package::StoredEntry stored) -> Result<void> {
        VORLANE_TRY(cancel.check());
        return add_article(writer, stored.entry, counts);
      }));
  // Catches a cancel that arrives during the last entry, before the file is produced.
  VORLANE_TRY(cancel.check());
  return publish(writer, outbox, "dictionary.mdx", "mdx", "1");
}

Result<OutboxRefV1> write_mdd(vorlane_storage::package::PackageReader& reader,
                              vorlane_module_sdk::worker::OutboxWriter& outbox,
                              const vorlane_model::import::CancelToken& cancel,
                              ExportCounts& counts) {
  VORLANE_ASSIGN_OR_RETURN(auto writer, writer_for(quillet::types::FileKind::Mdd, reader, outbox));
  // Added directly, not through add_key: a refusal here fails the export instead of counting as a
  // skipped key, because the articles link this sheet. It is not included in the resource count.
  VORLANE_TRY(writer.add(kStyleSheetKey, vorlane_host::library::kBuiltinStyleSheet));
  VORLANE_ASSIGN_OR_RETURN(const auto resources, reader.resources());
  for (const auto& resource : resources) {
    VORLANE_TRY(cancel.check());
    VORLANE_TRY(add_resource(writer, reader, resource, counts));
  }
  VORLANE_TRY(cancel.check());
  return publish(writer, outbox, "dictionary.mdd", "mdd", "2");
}

}  // namespace vorlane_mdict_export
