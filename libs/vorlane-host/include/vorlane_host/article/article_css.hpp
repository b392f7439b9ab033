#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_host/article/css_tokenizer.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::article_css {

// Dictionary CSS made safe for the page: every URL reference becomes an
// article resource URL or `none`, at-rules other than font-face, supports and
// media go with their blocks, functions that fetch or evaluate (image-set,
// expression and the like) become `none`, content nested deeper than 15
// levels goes, and "<" is escaped so that the text can sit in a `style`
// element. Pure functions; any thread.

inline constexpr std::size_t kMaxStyleSheetBytes = 262'144;
inline constexpr std::size_t kMaxInlineStyleBytes = 4'096;
inline constexpr std::size_t kMaxLinkedStyleSheets = 16;
inline constexpr std::size_t kMaxAssembledStyleBytes = 262'144;
inline constexpr unsigned kMaxNestingDepth = 15;

// Given the text of one URL reference (escapes resolved), the URL to write
// in its place, or nothing for `none`.
using UrlMapper = std::function<std::optional<std::string>(std::string_view)>;

// Appends the rewritten tokens from `tokenizer` up to the end of the input;
// writes nothing when `depth` is over the limit.
void tokens(Tokenizer& tokenizer, std::string& out, const UrlMapper& mapper, unsigned depth);

// `url("U")` with U as given, or `none` without a URL. A URL holding a
// character that would end the string is written as `none` as well.
void write_url(std::string& out, const std::optional<std::string>& url);

// A whole style sheet; the empty text when it is over kMaxStyleSheetBytes.
[[nodiscard]] std::string sanitize(std::string_view css, const UrlMapper& mapper);

// The value of a `style` attribute (`inline` in the engine's vocabulary,
// a C++ keyword): nothing when it is over kMaxInlineStyleBytes, holds "@",
// "{" or "}", or comes out blank. Every URL becomes `none`.
[[nodiscard]] std::optional<std::string> inline_style(std::string_view style);

// The package resource key (`\dir\file`) that `reference` names when read
// relative to the resource key `base` (empty: the package root); nothing
// for anything but a plain local path.
[[nodiscard]] std::optional<std::string> local_reference(std::string_view base,
                                                         std::string_view reference);

// The resource keys of the style sheets the article links with
// `<link rel="stylesheet" href>`, in document order, without duplicates, at
// most kMaxLinkedStyleSheets. Fails with invalid_article_html "Не удалось
// получить стили статьи" when the HTML cannot be parsed at all.
[[nodiscard]] vorlane_model::error::Result<std::vector<std::string>> links(std::string_view html);

}  // namespace vorlane_host::article_css
