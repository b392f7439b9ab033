#include <algorithm>

#include "vorlane_host/article/library_service.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_host::library {
namespace {

using vorlane_model::article::LinkCandidate;
using vorlane_model::article::LinkResolution;
using vorlane_model::entry::normalize_text;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_storage::catalog::CatalogVersion;

constexpr std::uint32_t kCandidateSearch = 51;

bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = vorlane_model::text::next_code_point(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

Result<LinkResolution> external(std::string_view target) {
  const auto url = vorlane_model::url::parse(target);
  if (!url || (url->scheme != "http" && url->scheme != "https") || has_control(target)) {
    return fail("unsafe_external_url", "Неподдерживаемая внешняя ссылка");
  }
  return LinkResolution{LinkResolution::External{url->href()}};
}

LinkResolution answer(std::vector<LinkCandidate> found, const std::string& target) {
  if (found.empty()) return LinkResolution{LinkResolution::Missing{target}};
  if (found.size() == 1) return LinkResolution{LinkResolution::Resolved{found.front().entry}};
  return LinkResolution::ambiguous(std::move(found));
}

// By dictionary id, equal ids kept in their order (a stable sort written
// out, since the library's stable_sort trips a deprecation in C++23 builds).
void sort_by_id(std::vector<CatalogVersion>& versions) {
  std::vector<std::size_t> order(versions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (versions[a].dictionary_id != versions[b].dictionary_id) {
      return versions[a].dictionary_id < versions[b].dictionary_id;
    }
    return a < b;
  });
  std::vector<CatalogVersion> sorted;
  sorted.reserve(versions.size());
  for (const std::size_t i : order) sorted.push_back(std::move(versions[i]));
  versions = std::move(sorted);
}

struct Candidate {
  CatalogVersion version;
  std::unique_ptr<VersionHold> lease;
};

}  // namespace

Result<LinkResolution> LibraryService::resolve_link(const vorlane_model::entry::EntryRef& origin,
                                                    std::string_view link_id) const {
  VORLANE_ASSIGN_OR_RETURN(LeasedReader leased,
                           reader(origin.dictionary_id, origin.dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(auto stored, leased.reader.entry(origin.entry_id));
  const auto& links = stored.entry.links;
  const auto link =
      std::find_if(links.begin(), links.end(), [&](const auto& l) { return l.link_id == link_id; });
  if (link == links.end()) return fail("link_not_found", "Ссылка не относится к этой статье");
  if (link->kind == vorlane_model::entry::LinkKind::external) return external(link->target);
  const std::string key = normalize_text(link->target);
  const auto& package = leased.reader.manifest().package;
  const std::string wanted = link->dictionary ? normalize_text(*link->dictionary) : std::string();
  std::vector<LinkCandidate> found;
  if (wanted.empty()) {
    std::vector<vorlane_storage::package::HeadingMatch> matches;
    if (package.importer_id == kMdxImporter) {
      VORLANE_ASSIGN_OR_RETURN(
          matches, leased.reader.find_exact_headword(key, link->target, kCandidateSearch));
    }
    if (matches.empty()) {
      VORLANE_ASSIGN_OR_RETURN(matches, leased.reader.find_headword(key, kCandidateSearch));
    }
    for (auto& match : matches) {
      found.push_back({{origin.dictionary_id, origin.dictionary_version, match.entry_id},
                       std::move(match.display_headword),
                       package.metadata.title});
    }
    return answer(std::move(found), link->target);
  }
  // The candidate dictionaries are chosen and leased under the snapshot lock,
  // so none of them can be deleted before it is read.
  std::vector<Candidate> candidates;
  VORLANE_TRY(engine_->with_snapshot([&](const auto& snapshot) -> Result<void> {
    std::vector<CatalogVersion> chosen;
    for (const auto& version : snapshot.dictionaries) {
      if (normalize_text(version.title) == wanted) chosen.push_back(version);
    }
    if (normalize_text(package.metadata.title) == wanted) {
      auto own = std::find_if(chosen.begin(), chosen.end(), [&](const auto& v) {
        return v.dictionary_id == origin.dictionary_id;
      });
      if (own != chosen.end()) {
        own->dictionary_version = origin.dictionary_version;
        own->index_language = package.metadata.index_language;
      } else {
        chosen.push_back({origin.dictionary_id, origin.dictionary_version, package.metadata.title,
                          package.metadata.index_language});
      }
    }
    sort_by_id(chosen);
    for (auto& version : chosen) {
      VORLANE_ASSIGN_OR_RETURN(auto lease,
                               engine_->acquire(version.dictionary_id, version.dictionary_version));
      candidates.push_back({std::move(version), std::move(lease)});
    }
    return {};
  }));
  for (const auto& candidate : candidates) {
    if (found.size() > vorlane_model::article::kMaxLinkCandidates) break;
    const auto& version = candidate.version;
    VORLANE_ASSIGN_OR_RETURN(const auto folder, engine_->package_path(version.dictionary_id,
                                                                      version.dictionary_version));
    auto opened = vorlane_storage::package::PackageReader::open(folder);
    if (!opened) return fail("version_unavailable", "Словарь назначения недоступен");
    const auto limit = static_cast<std::uint32_t>(kCandidateSearch - found.size());
    VORLANE_ASSIGN_OR_RETURN(auto matches, opened->find_headword(key, limit));
    for (auto& match : matches) {
      found.push_back({{version.dictionary_id, version.dictionary_version, match.entry_id},
                       std::move(match.display_headword),
                       version.title});
    }
  }
  return answer(std::move(found), link->target);
}

Result<ExportSource> LibraryService::export_source(std::string_view dictionary_id,
                                                   std::string_view dictionary_version) const {
  VORLANE_ASSIGN_OR_RETURN(LeasedReader leased, reader(dictionary_id, dictionary_version));
  VORLANE_TRY(engine_->with_snapshot([&](const auto& snapshot) -> Result<void> {
    const bool active = std::any_of(snapshot.dictionaries.begin(), snapshot.dictionaries.end(),
                                    [&](const auto& version) {
                                      return version.dictionary_id == dictionary_id &&
                                             version.dictionary_version == dictionary_version;
                                    });
    if (!active) {
      return fail("dictionary_version_changed", "Словарь изменился. Выберите его повторно.");
    }
    return {};
  }));
  return ExportSource{leased.reader.path(), leased.reader.manifest(), std::move(leased.lease)};
}

}  // namespace vorlane_host::library
