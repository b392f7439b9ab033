#pragma once

#include <cstddef>
#include <string_view>

namespace vorlane_host::article_css {

// What a dictionary's CSS asks for that the page never shows, counted so
// that an importer can say why an article looks different from the
// dictionary's own program. Pure functions; any thread.

// The URL references inside `@font-face` blocks of a style sheet: the page
// is served pictures only, so every font source becomes `none`.
[[nodiscard]] std::size_t font_face_sources(std::string_view css);

// The pictures a `style` attribute asks for (URL references and the image
// functions): an inline style never loads anything, so each becomes `none`.
[[nodiscard]] std::size_t inline_style_pictures(std::string_view style);

}  // namespace vorlane_host::article_css
