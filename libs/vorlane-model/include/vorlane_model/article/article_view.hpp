#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/article/article_resource.hpp"
#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::article {

// One opened article, ready to show. Its resources are served only while the
// lease named by `lease_id` lives.
struct ArticleView {
  std::uint32_t api_version = 1;
  entry::EntryRef entry;
  // Random UUID v4, lower-case hyphenated; the token in every resource uri.
  std::string lease_id;
  std::optional<entry::EntryRef> parent;
  std::string headword;
  std::string dictionary_title;
  // Rewritten and sanitised.
  std::string html;
  std::string stylesheet;
  std::vector<entry::EntryLink> links;
  // In the order of the article's resource keys.
  std::vector<ArticleResource> resources;
  // Problems met while opening, e.g. one "missing_resource" per missing key.
  std::vector<import::ImportDiagnostic> diagnostics;

  friend bool operator==(const ArticleView&, const ArticleView&) = default;
};

}  // namespace vorlane_model::article

namespace vorlane_model::json {

// Written only; every key always present, "parent" null when absent.
template <>
struct Codec<article::ArticleView> {
  static void write(JsonWriter& out, const article::ArticleView& value);
};

}  // namespace vorlane_model::json
