#include "vorlane_mdx_import/import_dictionary.hpp"

#include <algorithm>

#include "quillet/core/mdict_file.hpp"
#include "vorlane_mdx_import/article_records.hpp"
#include "vorlane_mdx_import/card_text.hpp"
#include "vorlane_mdx_import/link_table.hpp"
#include "vorlane_mdx_import/mdx_error.hpp"
#include "vorlane_mdx_import/resource_delivery.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_mdx_import {

using vorlane_model::error::Result;
using vorlane_module_contracts::import::ImportRecordV1;

namespace {

bool has_extension(const std::filesystem::path& path, std::string_view wanted) {
  const std::string extension = path.extension().string();
  return extension.size() == wanted.size() + 1 &&
         std::equal(wanted.begin(), wanted.end(), extension.begin() + 1, [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

Result<void> report_sources(const DictionarySources& sources, RecordOutput& output) {
  ImportRecordV1::PreparedSources prepared;
  std::vector<std::filesystem::path> files{sources.mdx};
  files.insert(files.end(), sources.attachments.begin(), sources.attachments.end());
  for (const auto& file : files) {
    VORLANE_TRY(output.check_cancel());
    VORLANE_ASSIGN_OR_RETURN(auto path,
                             vorlane_module_contracts::wire::NativePathV1::from_path(file));
    // Size and digest of one open file, so they describe the same bytes.
    VORLANE_ASSIGN_OR_RETURN(auto source, vorlane_model::fs::open_read(file));
    VORLANE_ASSIGN_OR_RETURN(const auto bytes, vorlane_model::fs::file_size(source.get()));
    VORLANE_ASSIGN_OR_RETURN(auto sha256, vorlane_model::fs::fd_sha256(source.get()));
    prepared.sources.push_back({std::move(path), std::move(sha256), bytes});
  }
  return output.add({std::move(prepared)});
}

vorlane_model::entry::DictionaryMetadata metadata_of(const quillet::types::Header& header,
                                                     const std::filesystem::path& mdx) {
  vorlane_model::entry::DictionaryMetadata metadata;
  metadata.title = without_nuls(header.title.value_or(""));
  // MDict's own editor leaves this placeholder when no title was given.
  if (metadata.title.empty() || metadata.title == "Title (No HTML code allowed)") {
    metadata.title = mdx.stem().string();
  }
  metadata.description = without_nuls(header.description.value_or(""));
  metadata.source_encoding = without_nuls(header.encoding.value_or("UTF-8"));
  return metadata;
}

Result<quillet::mdx::MdxFile> open_mdx(const std::filesystem::path& path) {
  quillet::types::OpenOptions options;
  options.limits.materialized_record_bytes = kMaxCardBytes;
  auto file = quillet::core::MdictFile::open(path.string(), quillet::types::FileKind::Mdx, options);
  if (!file) return std::unexpected(mdx_error(file.error(), path.filename().string()));
  if ((file->header().encrypted & 1) != 0) {
    return std::unexpected(encrypted_records(path.filename().string()));
  }
  return quillet::mdx::MdxFile(std::move(*file));
}

}  // namespace

Result<vorlane_model::import::ImportSummary> import_dictionary(const DictionarySources& sources,
                                                               RecordOutput& output) {
  VORLANE_TRY(report_sources(sources, output));
  VORLANE_ASSIGN_OR_RETURN(auto mdx, open_mdx(sources.mdx));
  VORLANE_TRY(
      output.add({ImportRecordV1::Metadata{metadata_of(mdx.file().header(), sources.mdx)}}));
  ImportContext context(output);
  ResourceDelivery resources(context);
  for (const auto& file : sources.attachments) {
    if (has_extension(file, "css")) VORLANE_TRY(resources.style_sheet(file));
  }
  for (const auto& file : sources.attachments) {
    if (has_extension(file, "mdd")) VORLANE_TRY(resources.volume(file));
  }
  context.set_source_name(sources.mdx.filename().string());
  VORLANE_ASSIGN_OR_RETURN(auto links, LinkTable::build(mdx, context));
  VORLANE_ASSIGN_OR_RETURN(const std::uint64_t articles, deliver_articles(mdx, links, context));
  VORLANE_TRY(context.report_unshown_style_sources());
  VORLANE_TRY(output.flush());
  return vorlane_model::import::ImportSummary{articles, resources.delivered(), context.warnings()};
}

}  // namespace vorlane_mdx_import
