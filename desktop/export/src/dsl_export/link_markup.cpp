/*
 * Plans the markup of links and turns media paths into archive names. The start of the href picks
 * the branch: entry links become references to a card, sound links become media, and everything
 * else is tried as a web address. A target that is empty, refused or not in the archive leaves the
 * plan as it was, so the link adds no markup of its own.
 */
#include "dsl_export/link_markup.hpp"

#include "vorlane_desktop/dsl_export/dsl_escape.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/percent.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

constexpr std::string_view kEntryScheme = "entry://";
constexpr std::string_view kSoundScheme = "sound://";

std::string target_parameter(std::string_view target) {
  // Both escapes are needed, in this order: a target a[b becomes a\[b as card text and a\\[b
  // inside the quotes.
  return " target=\"" + dsl_export::quoted(dsl_text(target)) + "\"";
}

void plan_entry_link(const ElementFacts& element, std::string_view rest, ElementPlan& plan) {
  // The fragment is cut before decoding, so an escaped # stays in the target: "c%23#top" gives
  // "c#", while "#top" alone gives nothing to link to.
  const std::string target = reference_text(rest.substr(0, rest.find('#')));
  if (target.empty()) return;
  std::string parameter = target_parameter(target);
  if (const char* dictionary = element.attribute("data-dsl-dictionary")) {
    parameter += " dict=\"" + dsl_export::quoted(dictionary) + "\"";
  }
  plan.wrap("ref", parameter);
}

void plan_web_link(std::string_view href, ElementPlan& plan) {
  const auto url = vorlane_model::url::parse(href);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return;
  if (!url->username.empty() || !url->password.empty()) return;
  // Writes the address as the parser serialises it, not the href as it stood in the HTML.
  plan.wrap("url", target_parameter(url->href()));
}

}  // namespace

std::string reference_text(std::string_view reference) {
  return vorlane_model::text::to_well_formed_utf8(vorlane_model::url::percent_decode(reference));
}

std::optional<std::string> resolve_media(std::string_view path, const ArchiveNames& names) {
  std::string name = reference_text(path);
  // Works on the decoded path, so escaped dots and slashes count too: "././/img\a.png" skips 4
  // characters, then the slash, and becomes "img/a.png". A path of nothing but slashes names no
  // file.
  std::size_t start = 0;
  while (name.compare(start, 2, "./") == 0) start += 2;
  start = name.find_first_not_of("/\\", start);
  if (start == std::string::npos) return std::nullopt;
  name.erase(0, start);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return names.find(name);
}

std::string media_piece(std::string_view name) {
  return "[s]" + dsl_text(name) + "[/s]";
}

void plan_link(const ElementFacts& element, const ArchiveNames& names, ElementPlan& plan) {
  const char* attribute = element.attribute("href");
  // A missing href reads as empty, matches neither prefix and falls to the web branch.
  const std::string_view href = attribute == nullptr ? std::string_view() : attribute;
  if (href.starts_with(kEntryScheme)) {
    plan_entry_link(element, href.substr(kEntryScheme.size()), plan);
  } else if (href.starts_with(kSoundScheme)) {
    if (auto name = resolve_media(href.substr(kSoundScheme.size()), names)) {
      plan.replacement = media_piece(*name);
    }
  } else {
    plan_web_link(href, plan);
  }
}

}  // namespace vorlane_desktop::dsl_export
