#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/article/article_resource.hpp"
#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::html {

// Article HTML as the page may show it. Links become inert anchors that name
// one of the article's recorded links or resources by id, pictures and sound
// point at the article's own resource URLs, and a whitelist keeps only plain
// text markup; every text and attribute value is written escaped, so nothing
// the dictionary wrote can open a script, a frame or a fetch. DSL mode keeps
// the built-in DSL classes and colour styles; MDX mode keeps more of the
// dictionary's own markup (ids, fragments, sanitised inline styles, audio).
//
// Nesting past a fixed depth is flattened before parsing and the tree is
// walked without recursion, so hostile sizes and depths cost time and memory
// in proportion to the input. Pure; any thread.
//
// Fails only with invalid_article_html "Не удалось подготовить HTML статьи"
// when the HTML cannot be parsed at all.
[[nodiscard]] vorlane_model::error::Result<std::string> render(
    std::string_view html, std::span<const vorlane_model::entry::EntryLink> links,
    std::span<const vorlane_model::article::ArticleResource> resources, bool mdx);

// The lookup key of a resource reference: backslashes read as slashes, one
// leading slash dropped, then folded as the package folds resource keys;
// nothing for an empty reference, a colon, a control character or an empty,
// "." or ".." segment.
[[nodiscard]] std::optional<std::string> key(std::string_view reference);

// `key` of a reference as it stands in a URL: percent-decoded first (nothing
// when that is not UTF-8), one leading "./" dropped.
[[nodiscard]] std::optional<std::string> uri_key(std::string_view reference);

// `value` with its HTML character references, named and numeric, replaced as
// in an attribute value.
[[nodiscard]] std::string decode(std::string_view value);

// 1 to 256 bytes of Unicode letters and digits, "-", ".", ":" and "_".
[[nodiscard]] bool fragment(std::string_view name);

}  // namespace vorlane_host::html
