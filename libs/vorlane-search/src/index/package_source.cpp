#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_search::index {

namespace {

// A published package as the building phases read it.
class PackageSource final : public SegmentSource {
 public:
  explicit PackageSource(vorlane_storage::package::PackageReader& reader) : reader_(reader) {}

  const std::string& dictionary_id() const override {
    return reader_.manifest().package.dictionary_id;
  }
  const std::string& dictionary_version() const override {
    return reader_.manifest().package.dictionary_version;
  }
  const std::string& title() const override { return reader_.manifest().package.metadata.title; }
  std::uint64_t entries() const override { return reader_.manifest().entries; }
  vorlane_model::error::Result<void> for_each_entry(const EntryHandler& handler) const override {
    return reader_.for_each_entry([&handler](vorlane_storage::package::StoredEntry stored)
                                      -> vorlane_model::error::Result<void> {
      return handler(stored.entry_id, stored.entry);
    });
  }

 private:
  vorlane_storage::package::PackageReader& reader_;
};

}  // namespace

vorlane_model::error::Result<SegmentRef> SearchIndex::prepare_headwords_with_progress(
    vorlane_storage::package::PackageReader& package, std::string generation,
    const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress) {
  return prepare(PackageSource(package), std::move(generation), Phase::headwords, cancel, progress);
}

vorlane_model::error::Result<SegmentRef> SearchIndex::prepare_fulltext_with_progress(
    vorlane_storage::package::PackageReader& package, std::string generation,
    const vorlane_model::import::CancelToken& cancel, const ProgressCallback& progress) {
  return prepare(PackageSource(package), std::move(generation), Phase::full_text, cancel, progress);
}

}  // namespace vorlane_search::index
