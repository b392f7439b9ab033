/*
 * Runs a whole import and hands the results to an ImportOutput while reading. The output gets the
 * diagnostics about companions first, then the metadata once, then the articles card by card, and
 * the resources at the end. An error returned by the output ends the import, and cancellation is
 * polled before each card is read and for each resource. The decoded stream reads from the byte
 * source that files owns, so files has to outlive it.
 */
#include "vorlane_dsl/dsl_import.hpp"

#include "dsl_files.hpp"
#include "vorlane_dsl/card_entries.hpp"
#include "vorlane_dsl/card_reader.hpp"
#include "vorlane_dsl/read_limits.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_dsl {

using vorlane_model::entry::DictionaryMetadata;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::EncodingChoice;
using vorlane_model::import::ImportDiagnostic;

namespace {

Result<void> cancelled() {
  return fail("cancelled", "Операция отменена");
}

// The annotation's text; one that cannot be read is a diagnostic.
Result<std::string> annotation_text(DslFiles& files, ImportOutput& output) {
  if (!files.annotation) return std::string();
  // The encoding is left to automatic choice here, whatever was chosen for the dictionary text. A
  // read error costs just the description, whereas an error from the output is returned.
  auto text = decode_all(*files.annotation, EncodingChoice::automatic(), kMaxAnnotationBytes);
  if (text) return std::string(vorlane_model::text::trim_white_space(*text));
  VORLANE_TRY(output.diagnostic({"dsl_annotation_unreadable",
                                 "Аннотация словаря не прочитана: " + text.error().message,
                                 files.source_name, std::nullopt}));
  return std::string();
}

DictionaryMetadata metadata_of(const DslHeader& header, const DslFiles& files,
                               std::string description, const std::string& encoding) {
  DictionaryMetadata metadata;
  // Without a #NAME value the title falls back to the file name, so "en.dsl.dz" becomes "en".
  metadata.title = header.name.empty() ? files.base_name : header.name;
  metadata.description = std::move(description);
  metadata.index_language = header.index_language;
  metadata.contents_language = header.contents_language;
  metadata.source_encoding = encoding;
  return metadata;
}

// Sends one card's results, diagnostics before entries. The position is that of the byte source
// and runs ahead of the card, since CardReader reads past a card to find its end. It is a measure
// of progress, not the place of the entry.
Result<void> deliver(CardArticles articles, const ByteSource& text, ImportOutput& output,
                     DslImportCounts& counts) {
  for (auto& diagnostic : articles.diagnostics) {
    ++counts.warnings;
    VORLANE_TRY(output.diagnostic(std::move(diagnostic)));
  }
  for (auto& entry : articles.entries) {
    ++counts.entries;
    VORLANE_TRY(output.entry(std::move(entry), text.position(), text.total()));
  }
  return {};
}

Result<void> read_cards(DslFiles& files, DecodedStream& stream, ImportOutput& output,
                        DslImportCounts& counts) {
  // Both readers get the same limit, because a line longer than a whole card may be cannot belong
  // to a card that fits.
  LineReader lines(stream, kMaxCardBytes);
  CardReader cards(lines, kMaxCardBytes);
  VORLANE_ASSIGN_OR_RETURN(std::string description, annotation_text(files, output));
  bool described = false;
  std::uint64_t ordinal = 0;
  for (;;) {
    if (output.cancelled()) return cancelled();
    VORLANE_ASSIGN_OR_RETURN(auto card, cards.next());
    // Runs on the first pass whether or not there is a card, so a file holding nothing but headers
    // still reports its metadata. description is moved away here, so this must not happen twice.
    if (!described) {
      // The header lines come first, so they are known by the first card.
      VORLANE_TRY(output.metadata(
          metadata_of(cards.header(), files, std::move(description), stream.encoding())));
      described = true;
    }
    if (!card) break;
    // The ordinal rises for skipped cards too: if card 2 is oversized, the next one still gets the
    // id "3".
    VORLANE_TRY(deliver(card_articles(*card, ++ordinal, files.source_name, files.resources.get()),
                        *files.text, output, counts));
  }
  // CardReader has counted the body lines that came before a first headword; they are reported in
  // one diagnostic, not line by line.
  if (cards.orphan_lines() == 0) return {};
  ++counts.warnings;
  return output.diagnostic(
      {"dsl_text_without_card",
       "Строки до первого заголовка DSL пропущены: " + std::to_string(cards.orphan_lines()),
       files.source_name, std::nullopt});
}

}  // namespace

Result<DslImportCounts> import_dsl(const DslSource& source, ImportOutput& output) {
  VORLANE_ASSIGN_OR_RETURN(auto files, open_dsl_files(source));
  VORLANE_ASSIGN_OR_RETURN(auto stream, DecodedStream::open(*files.text, source.encoding));
  // Reaches the caller on success alone; an early return with an error discards the counts.
  DslImportCounts counts;
  for (auto& diagnostic : files.diagnostics) {
    ++counts.warnings;
    VORLANE_TRY(output.diagnostic(std::move(diagnostic)));
  }
  VORLANE_TRY(read_cards(files, *stream, output, counts));
  if (!files.resources) return counts;
  VORLANE_TRY(files.resources->each([&](const std::string& key, ByteSource& bytes) -> Result<void> {
    if (output.cancelled()) return cancelled();
    ++counts.resources;
    return output.resource(key, bytes);
  }));
  return counts;
}

// Gives the member names unchanged and in the order of members(). The list is empty when the
// archive opens but holds no dictionary.
Result<std::vector<std::string>> archive_dictionaries(const std::filesystem::path& archive) {
  VORLANE_ASSIGN_OR_RETURN(auto opened, ZipArchive::open(archive));
  std::vector<std::string> names;
  for (const auto& member : opened->members()) {
    if (dictionary_name(member.name)) names.push_back(member.name);
  }
  return names;
}

}  // namespace vorlane_dsl
