#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_storage/package/prepared_package.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/statement.hpp"

namespace vorlane_storage::package {

// Articles per write transaction: the builder commits and reopens its
// transaction after every this many pushes.
inline constexpr std::uint64_t kArticlesPerCommit = 4096;

// Writes one new package into a staging folder; it is the import sink of an
// importer run, and `finish` turns the folder into a complete, flushed and
// verified package. Given the previous version's reader, `finish` carries the
// entry id of every article that corresponds unambiguously to an old one
// over to the new article.
//
// One owner at a time (it may move between threads); only the cancel token
// is shared. The builder keeps no error state: after a failed call the
// caller usually abandons it. Dropping it rolls its open transaction back;
// the staging folder stays for the caller to remove.
class PackageBuilder final : public vorlane_model::import::ImportSink {
 public:
  // The previous reader is only read here.
  [[nodiscard]] static vorlane_model::error::Result<PackageBuilder> create(
      const std::filesystem::path& staging, vorlane_model::package::PackageMetadata metadata,
      PackageReader* previous = nullptr);

  PackageBuilder(PackageBuilder&&) noexcept;
  PackageBuilder& operator=(PackageBuilder&&) noexcept;
  ~PackageBuilder() override;

  void set_cancel_token(vorlane_model::import::CancelToken token) { token_ = std::move(token); }

  // ---- the import sink; progress, diagnostics and sources are ignored ----
  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override;
  // The last metadata given is what `finish` records.
  vorlane_model::error::Result<void> metadata(
      vorlane_model::entry::DictionaryMetadata metadata) override;
  // Copies the named file into resources/ (opened without following links,
  // accepted only as a regular file) and records it under its canonical key.
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override;

  // Consumes the builder. A cancelled token wins over every other outcome.
  [[nodiscard]] vorlane_model::error::Result<PreparedPackage> finish() &&;

  [[nodiscard]] std::uint64_t article_count() const { return articles_; }

 private:
  struct Statements;
  PackageBuilder(std::filesystem::path staging, vorlane_model::package::PackageMetadata metadata,
                 sqlite::Connection connection);
  vorlane_model::error::Result<void> prepare_statements();
  vorlane_model::error::Result<PreparedPackage> finish_cancellable(
      const vorlane_model::import::CancelToken& token);

  std::filesystem::path staging_;
  vorlane_model::package::PackageMetadata package_metadata_;
  sqlite::Connection connection_;
  vorlane_model::import::CancelToken token_;
  std::uint64_t articles_ = 0;
  // Whether a previous version's identities were loaded to carry over.
  bool has_previous_ = false;
  // Articles stored with a parent, counted once their row is in.
  std::uint64_t children_ = 0;
  // One prepared statement per table, reused for every row.
  std::unique_ptr<Statements> statements_;
  // Reused per row so that a push allocates nothing beyond its own texts.
  std::string data_buffer_;
  std::string link_buffer_;
  std::string identity_buffer_;
  vorlane_model::id::UuidV4Batch entry_ids_;
  std::unique_ptr<std::byte[]> copy_buffer_;
};

}  // namespace vorlane_storage::package
