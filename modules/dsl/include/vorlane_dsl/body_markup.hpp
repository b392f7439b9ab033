#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_dsl/card_reader.hpp"
#include "vorlane_dsl/resource_lookup.hpp"
#include "vorlane_model/entry/entry_link.hpp"
#include "vorlane_model/entry/entry_zone.hpp"

namespace vorlane_dsl {

// A card body as article HTML with the built-in "dsl-" classes, and what the
// index and the link resolver take from it.
struct RenderedBody {
  std::string html;
  std::vector<vorlane_model::entry::EntryZone> zones;
  std::vector<vorlane_model::entry::EntryLink> links;
  std::vector<std::string> resource_keys;  // each once, in the order met
};

// Renders body lines: each line a block (its "[m]"–"[m9]" indent as a
// class); "[b] [i] [u] [c] [sup] [sub] [trn] [ex] [com] [*] [p] [t] [']
// [lang] [!trs]" as elements and classes; "[ref]", "<<…>>" as entry links,
// "[url]" as a web link (http and https only), "[s]" as a picture, a sound
// or a missing-resource mark; "~" as `headword`; backslash escapes read.
// Unknown tags are dropped with their text kept; a closing tag that closes
// an inner one first is mended by closing and reopening; tags left open are
// closed at the end of each line and reopened on the next. Translation,
// example and comment text become their zones, other text (not "[!trs]")
// the definition zone, one zone per line and kind.
[[nodiscard]] RenderedBody render_body(std::span<const CardLine> lines, std::string_view headword,
                                       const ResourceLookup* resources);

// The plain text of DSL markup: escapes read, tags dropped, "~" as
// `headword`.
[[nodiscard]] std::string plain_text(std::string_view markup, std::string_view headword);

// `text` for HTML text or an attribute value (quotes included).
void append_escaped_html(std::string& out, std::string_view text);

// Bytes other than ASCII letters, digits and "-._~/" as "%XX".
[[nodiscard]] std::string percent_encoded(std::string_view text);

}  // namespace vorlane_dsl
