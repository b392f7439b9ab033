/*
 * Turns one small text file into dictionary entries pushed to a sink. execute drives the path:
 * read_source loads the whole file into memory, parse splits it into articles, and to_entry
 * converts them one at a time as they are pushed. The importer keeps no state between calls, and
 * its other methods give fixed answers without looking at their arguments. Failures travel back as
 * Result values through the VORLANE macros, so the first one ends the import.
 */
#include "line_dsl_importer.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_desktop::testing {

namespace {

namespace model = vorlane_model;
namespace manifest = vorlane_module_contracts::manifest;
using model::error::Result;

constexpr std::uint64_t kMaxSourceBytes = 1024 * 1024;

Result<std::string> read_source(const std::filesystem::path& path) {
  model::fs::NotRegularErrors refusals{{"unsafe_resource_path", "Выберите обычный файл"},
                                       {"unsafe_resource_path", "Выберите обычный файл"}};
  VORLANE_ASSIGN_OR_RETURN(auto file, model::fs::open_regular_no_follow(path, refusals));
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  // Exactly 1048576 bytes still passes.
  if (file.size > kMaxSourceBytes)
    return model::error::fail("source_too_large", "Файл слишком велик");
  std::string text(file.size, '\0');
  std::size_t filled = 0;
  // One read may return fewer bytes than asked for, so each pass continues at the filled offset.
  // Zero means the file ended earlier than its reported size, and the resize below then cuts off
  // the unused NUL bytes.
  while (filled < text.size()) {
    auto span = std::as_writable_bytes(std::span(text)).subspan(filled);
    VORLANE_ASSIGN_OR_RETURN(auto got, model::fs::read_some(file.fd.get(), span));
    if (got == 0) break;
    filled += got;
  }
  text.resize(filled);
  return text;
}

// Dropping <, > and & lets to_entry put the result between paragraph tags without escaping. An
// unclosed [ swallows the rest of the line.
std::string without_tags(std::string_view line) {
  std::string out;
  bool in_tag = false;
  for (char c : line) {
    if (c == '[')
      in_tag = true;
    else if (c == ']')
      in_tag = false;
    else if (!in_tag && c != '<' && c != '>' && c != '&')
      out += c;
  }
  // Trimming comes after tag removal because a tag can hide leading blanks: "\t[m1] a [i]b[/i]"
  // first becomes "\t a b", then "a b".
  auto first = out.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : out.substr(first);
}

struct Article {
  std::string headword;
  // One-based; blank and # lines count too, so it matches the line number in an editor.
  std::uint64_t line = 0;
  std::vector<std::string> body;
};

// Articles own copies of their strings, so the result doesn't depend on text staying alive.
std::vector<Article> parse(std::string_view text) {
  std::vector<Article> articles;
  std::uint64_t number = 0;
  // With <=, the text after the last newline is handled as a line even when empty; start then
  // passes text.size() and the loop ends.
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // Must precede the empty check, or a blank line in a CRLF file would be taken for a headword
    // "\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != ' ' && line[0] != '\t') {
      articles.push_back({std::string(line), number, {}});
      continue;
    }
    // Indented lines before the first headword are dropped, as back() needs a non-empty vector.
    if (!articles.empty()) articles.back().body.push_back(without_tags(line));
  }
  return articles;
}

model::entry::ImportedEntry to_entry(const Article& article, std::size_t index,
                                     const std::string& source_name) {
  model::entry::ImportedEntry entry;
  entry.source_id = "a" + std::to_string(index);
  entry.source_name = source_name;
  entry.source_line = article.line;
  entry.raw_headwords = {article.headword};
  entry.headwords = {{article.headword, model::entry::normalize_text(article.headword),
                      model::entry::HeadwordKind::primary}};
  entry.display_headword = article.headword;
  std::string meaning;
  for (const auto& line : article.body) {
    entry.html += "<p>" + line + "</p>";
    // The separator goes in only once meaning has text, so bodies "a" and "b" give "a b".
    meaning += (meaning.empty() ? "" : " ") + line;
  }
  entry.zones = {{model::entry::ZoneKind::definition, meaning, std::nullopt}};
  // Each headword has its own line, so this value is unique within one file.
  entry.source_fingerprint = "line" + std::to_string(article.line);
  return entry;
}

}  // namespace

Result<std::vector<manifest::SourceFilter>> LineDslImporter::source_filters(
    std::string_view) const {
  return std::vector<manifest::SourceFilter>{{"DSL", {"dsl"}, true}};
}

Result<manifest::ImportBinding> LineDslImporter::select_binding(std::string_view) const {
  return manifest::ImportBinding::legacy_dsl();
}

Result<void> LineDslImporter::validate_binding(const manifest::ImportBinding&) const {
  return {};
}

Result<std::optional<std::vector<std::string>>> LineDslImporter::inspect_archive(
    const manifest::ImportBinding&, const model::import::SourceSelection&,
    const model::import::ImportOptions&, const model::import::CancelToken&) const {
  // Success holding no list, which differs from an empty list.
  return std::optional<std::vector<std::string>>();
}

Result<model::import::ImportSummary> LineDslImporter::execute(
    const manifest::ImportBinding&, const model::import::SourceSelection& selection,
    const model::import::ImportOptions&, model::import::ImportSink& sink,
    const model::import::CancelToken& cancel) const {
  VORLANE_ASSIGN_OR_RETURN(auto text, read_source(selection.main));
  VORLANE_TRY(sink.source_progress(text.size(), text.size()));
  model::entry::DictionaryMetadata metadata;
  metadata.title = selection.main.stem().string();
  metadata.index_language = "en";
  VORLANE_TRY(sink.metadata(metadata));
  const auto articles = parse(text);
  const auto source_name = selection.main.filename().string();
  for (std::size_t i = 0; i < articles.size(); ++i) {
    // Checked before each push, so a cancel takes effect between entries; those already pushed are
    // not withdrawn here.
    VORLANE_TRY(cancel.check());
    VORLANE_TRY(sink.push(to_entry(articles[i], i, source_name)));
  }
  return model::import::ImportSummary{articles.size(), 0, 0};
}

}  // namespace vorlane_desktop::testing
