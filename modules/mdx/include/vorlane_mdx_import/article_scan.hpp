#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_mdx_import {

// Links and resource keys kept per article; further ones are dropped, so a
// hostile card cannot make one record without bound.
inline constexpr std::size_t kMaxArticleLinks = 1024;
inline constexpr std::size_t kMaxArticleResources = 1024;

// What one article's markup refers to, each in document order without
// repeats, and its visible text.
struct ArticleScan {
  // `entry://word#part` as an entry link to "word" (percent-decoded, the
  // reader matches it byte for byte), `http(s)://` anchors as external
  // links; ids "1", "2", ... in order, labels the anchors' text.
  std::vector<vorlane_model::entry::EntryLink> links;
  // Package resource keys (`\dir\file`) of `sound://` anchors, `img src` and
  // `link href`; references with a scheme or leaving the root are not kept.
  std::vector<std::string> resource_keys;
  // The text outside `script` and `style`, white space runs as one blank.
  std::string text;
  // The pictures its `style` attributes ask for, which the page never loads.
  std::size_t inline_style_pictures = 0;
};

// Parses the article with gumbo (through the reader's capped parse, so
// nesting and attribute counts stay bounded); fails with
// invalid_article_html "Не удалось разобрать HTML статьи" only when the
// parser gives nothing at all.
[[nodiscard]] vorlane_model::error::Result<ArticleScan> scan_article(std::string_view html);

}  // namespace vorlane_mdx_import
