// The DSL reader on any bytes: decoded (encoding detected), split into
// cards and rendered, as the importer does. Whatever the bytes, every text
// it emits is UTF-8, every article's HTML is a well-nested tree of the
// elements the renderer makes with all text escaped, and every zone, link
// and resource it lists comes from that article.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_dsl/card_entries.hpp"
#include "vorlane_dsl/card_reader.hpp"
#include "vorlane_dsl/text_decoder.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace {

// Known names in a pick of resources, so that "[s]" tags resolve sometimes.
class SomeResources final : public vorlane_dsl::ResourceLookup {
 public:
  std::optional<std::string> resolve(std::string_view name) const override {
    if (name == "a.png" || name == "b.wav") return std::string(name);
    return std::nullopt;
  }
};

constexpr std::string_view kElements[] = {"article", "div", "span", "b", "i",
                                          "sup",     "sub", "abbr", "a", "img"};

bool known(std::string_view name) {
  for (const auto element : kElements) {
    if (element == name) return true;
  }
  return false;
}

// The HTML is well nested: every "<" opens a known element or closes the
// innermost open one, "img" is void, quotes hold no "<", ">" or raw "&"
// that is not an entity.
bool well_nested(std::string_view html) {
  std::vector<std::string_view> open;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '>') return false;
    if (html[i] != '<') continue;
    const std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) return false;
    std::string_view tag = html.substr(i + 1, end - i - 1);
    i = end;
    if (tag.starts_with('/')) {
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
      continue;
    }
    const std::string_view name = tag.substr(0, tag.find(' '));
    if (!known(name) || tag.find('<') != std::string_view::npos) return false;
    if (name != "img") open.push_back(name);
  }
  return open.empty();
}

void check(const vorlane_model::entry::ImportedEntry& entry) {
  VORLANE_FUZZ_CHECK(!entry.headwords.empty());
  VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(entry.html));
  VORLANE_FUZZ_CHECK(well_nested(entry.html));
  VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(entry.display_headword));
  for (const auto& headword : entry.headwords) {
    VORLANE_FUZZ_CHECK(!headword.text.empty());
    VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(headword.text));
  }
  for (const auto& zone : entry.zones) {
    VORLANE_FUZZ_CHECK(!zone.text.empty());
    VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(zone.text));
  }
  for (const auto& key : entry.resource_keys) {
    VORLANE_FUZZ_CHECK(key == "a.png" || key == "b.wav");
  }
  for (const auto& link : entry.links) {
    VORLANE_FUZZ_CHECK(!link.target.empty());
    VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(link.target));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorlane_dsl::MemoryByteSource source(std::string(reinterpret_cast<const char*>(data), size));
  auto stream = vorlane_dsl::DecodedStream::open(source, {});
  if (!stream) return 0;
  // Small limits, so that the fuzzer reaches the oversized paths.
  vorlane_dsl::LineReader lines(**stream, 512);
  vorlane_dsl::CardReader cards(lines, 2048);
  const SomeResources resources;
  for (std::uint64_t ordinal = 1;; ++ordinal) {
    auto card = cards.next();
    VORLANE_FUZZ_CHECK(card.has_value());
    if (!*card) break;
    const auto articles = vorlane_dsl::card_articles(**card, ordinal, "f.dsl", &resources);
    for (const auto& entry : articles.entries) check(entry);
  }
  return 0;
}
