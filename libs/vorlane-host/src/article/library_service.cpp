#include "vorlane_host/article/library_service.hpp"

#include <set>

#include "vorlane_host/article/html_render.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_host::library {
namespace {

using vorlane_model::article::ArticleResource;
using vorlane_model::article::ArticleView;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::ImportDiagnostic;

constexpr const char* kUnavailable = "Версия словаря недоступна";

ImportDiagnostic missing_resource(std::string_view key) {
  return ImportDiagnostic{"missing_resource", "Ресурс недоступен: " + std::string(key),
                          std::nullopt, std::nullopt};
}

bool loopback_root(const vorlane_model::url::Url& url) {
  return url.scheme == "http" && url.host == "127.0.0.1" && url.port.has_value() &&
         url.pathname() == "/" && !url.query && !url.fragment && url.username.empty() &&
         url.password.empty();
}

}  // namespace

Result<LibraryService> LibraryService::with_resource_base(LibraryService service,
                                                          std::string_view base) {
  const auto url = vorlane_model::url::parse(base);
  if (!url) return fail("invalid_resource_origin", "Некорректный адрес локальных ресурсов");
  if (base != vorlane_model::article::kPlaceholderResourceBase && !loopback_root(*url)) {
    return fail("invalid_resource_origin", "Ресурсы доступны только через локальную службу");
  }
  service.base_ = std::string(base);
  return service;
}

Result<LeasedReader> LibraryService::reader(std::string_view dictionary_id,
                                            std::string_view dictionary_version) const {
  VORLANE_ASSIGN_OR_RETURN(LeasedFolder leased,
                           engine_->lease_registered(dictionary_id, dictionary_version));
  // Opening is the slow part and runs outside the snapshot lock; the lease
  // already keeps the folder in place.
  auto opened = vorlane_storage::package::PackageReader::open(leased.folder);
  if (!opened) return fail("version_unavailable", kUnavailable);
  const auto& package = opened->manifest().package;
  if (package.dictionary_id != dictionary_id || package.dictionary_version != dictionary_version) {
    return fail("dictionary_mismatch", "Пакет не соответствует версии словаря");
  }
  return LeasedReader{std::move(*opened), std::move(leased.lease)};
}

Result<std::optional<ArticleResource>> LibraryService::article_resource(
    LeasedReader& leased, std::string_view token, std::string_view key) const {
  VORLANE_ASSIGN_OR_RETURN(auto record, leased.reader.resource_for_key(key));
  if (!record) return std::optional<ArticleResource>();
  VORLANE_TRY(leased.reader.resource_path(record->resource_id));
  return std::optional<ArticleResource>(ArticleResource::from(*record, base_, token));
}

Result<ArticleView> LibraryService::open_entry(const vorlane_model::entry::EntryRef& entry) const {
  VORLANE_ASSIGN_OR_RETURN(LeasedReader leased,
                           reader(entry.dictionary_id, entry.dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(auto stored, leased.reader.entry(entry.entry_id));
  ArticleView view;
  view.entry = entry;
  view.lease_id = vorlane_model::id::new_uuid_v4_text();
  for (const auto& key : stored.entry.resource_keys) {
    auto found = article_resource(leased, view.lease_id, key);
    if (found && *found) {
      view.resources.push_back(std::move(**found));
    } else {
      view.diagnostics.push_back(missing_resource(key));
    }
  }
  const auto& package = leased.reader.manifest().package;
  const bool mdx = package.importer_id == kMdxImporter;
  view.stylesheet = std::string(kBuiltinStyleSheet);
  if (mdx) {
    VORLANE_ASSIGN_OR_RETURN(auto own, article_styles(leased, view.lease_id, stored.entry.html,
                                                      view.resources, view.diagnostics));
    view.stylesheet += own;
  }
  VORLANE_ASSIGN_OR_RETURN(
      view.html, html::render(stored.entry.html, stored.entry.links, view.resources, mdx));
  std::set<std::string> admitted;
  for (const auto& resource : view.resources) admitted.insert(resource.resource_id);
  VORLANE_TRY(engine_->open_article(view.lease_id, entry.dictionary_id, entry.dictionary_version,
                                    std::move(admitted)));
  if (stored.parent_id) {
    view.parent = vorlane_model::entry::EntryRef{entry.dictionary_id, entry.dictionary_version,
                                                 *stored.parent_id};
  }
  view.headword = stored.entry.display_headword;
  view.dictionary_title = package.metadata.title;
  view.links = std::move(stored.entry.links);
  return view;
}

void LibraryService::release_article(std::string_view lease_id) const {
  engine_->release_article(lease_id);
}

}  // namespace vorlane_host::library
