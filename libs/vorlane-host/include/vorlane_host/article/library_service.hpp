#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_host/article/article_engine.hpp"
#include "vorlane_model/article/article_resource.hpp"
#include "vorlane_model/article/article_view.hpp"
#include "vorlane_model/article/byte_range.hpp"
#include "vorlane_model/article/link_resolution.hpp"
#include "vorlane_model/article/resource_response.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_host::library {

// The importer whose packages are read in MDX mode.
inline constexpr std::string_view kMdxImporter = "ru.brindlow.import.mdx";

// An open package of one version with a lease on it; dropping it closes the
// package and returns the lease.
struct LeasedReader {
  vorlane_storage::package::PackageReader reader;
  std::unique_ptr<VersionHold> lease;
};

// A version handed to an export: its folder, manifest and lease.
struct ExportSource {
  std::filesystem::path folder;
  vorlane_model::package::PackageManifest manifest;
  std::unique_ptr<VersionHold> lease;
};

// The engine's reader of articles and their resources. A small value (the
// resource base and a shared handle on the engine) that may be copied and
// used from any number of threads at once; it takes no lock of its own, the
// engine's snapshot read lock only while it chooses and leases versions, and
// never a lock while a package is read or HTML is rewritten.
class LibraryService {
 public:
  explicit LibraryService(std::shared_ptr<ArticleEngine> engine)
      : base_(vorlane_model::article::kPlaceholderResourceBase), engine_(std::move(engine)) {}

  [[nodiscard]] const std::string& resource_base() const { return base_; }

  // Accepts the placeholder base or "http://127.0.0.1:<port>/" exactly (no
  // user, query or fragment; a default port counts as none); otherwise
  // invalid_resource_origin "Некорректный адрес локальных ресурсов" (not a
  // URL) or "Ресурсы доступны только через локальную службу".
  [[nodiscard]] static vorlane_model::error::Result<LibraryService> with_resource_base(
      LibraryService service, std::string_view base);

  // The article rewritten and sanitised, its resources listed with URLs that
  // its new lease alone unlocks. A failure leaves no lease behind.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::article::ArticleView> open_entry(
      const vorlane_model::entry::EntryRef& entry) const;
  // Ends the article lease; unknown tokens are no error.
  void release_article(std::string_view lease_id) const;

  [[nodiscard]] vorlane_model::error::Result<LeasedReader> reader(
      std::string_view dictionary_id, std::string_view dictionary_version) const;
  [[nodiscard]] vorlane_model::error::Result<std::optional<vorlane_model::article::ArticleResource>>
  article_resource(LeasedReader& leased, std::string_view token, std::string_view key) const;

  // The article's own style sheets, sanitised (MDX packages only); extends
  // the article's resources with the images they use and its diagnostics
  // with the ones they miss.
  [[nodiscard]] vorlane_model::error::Result<std::string> article_styles(
      LeasedReader& leased, std::string_view token, std::string_view html,
      std::vector<vorlane_model::article::ArticleResource>& resources,
      std::vector<vorlane_model::import::ImportDiagnostic>& diagnostics) const;

  [[nodiscard]] vorlane_model::error::Result<vorlane_model::article::LinkResolution> resolve_link(
      const vorlane_model::entry::EntryRef& origin, std::string_view link_id) const;
  [[nodiscard]] vorlane_model::error::Result<ExportSource> export_source(
      std::string_view dictionary_id, std::string_view dictionary_version) const;

  // Checks, in this order: the id's form, the article lease and its admitted
  // ids, the package, the resource's record, its file and its recorded size,
  // then the range.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::article::ResourceResponse>
  read_resource(std::string_view token, std::string_view resource_id,
                std::optional<vorlane_model::article::ByteRange> range) const;

 private:
  std::string base_;
  std::shared_ptr<ArticleEngine> engine_;
};

// The style sheet every article's own CSS follows; it styles the classes
// the sanitiser keeps in DSL articles.
extern const std::string_view kBuiltinStyleSheet;

}  // namespace vorlane_host::library
