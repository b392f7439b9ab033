/*
 * Opens an MDD container by path or from a descriptor, and hands out spans that describe where a
 * resource lies in the decoded records. span_at() resolves and checks a range without copying the
 * data; copy_to() later streams it into a sink. The file and its spans share one immutable
 * MdictFile, so a span stays usable after its MddFile is gone.
 */
#include "quillet/mdd/mdd_file.hpp"

namespace quillet::mdd {

Result<MddFile> MddFile::open_with_options(const std::string& path,
                                           const types::OpenOptions& options) {
  VORLANE_ASSIGN_OR_RETURN(auto file, core::MdictFile::open(path, types::FileKind::Mdd, options));
  return MddFile(std::make_shared<const core::MdictFile>(std::move(file)));
}

Result<MddFile> MddFile::adopt(vorlane_model::fs::UniqueFd fd, std::string name,
                               const types::OpenOptions& options) {
  VORLANE_ASSIGN_OR_RETURN(auto file, core::MdictFile::adopt(std::move(fd), std::move(name),
                                                             types::FileKind::Mdd, options));
  return MddFile(std::make_shared<const core::MdictFile>(std::move(file)));
}

Result<std::optional<MddResourceSpan>> MddFile::span_at(std::uint64_t ordinal) const {
  VORLANE_ASSIGN_OR_RETURN(auto hit, file_->key_entry_at_ordinal(ordinal));
  // An ordinal with no key entry is an empty optional, not an error.
  if (!hit) return std::optional<MddResourceSpan>();
  VORLANE_ASSIGN_OR_RETURN(auto record, file_->record_descriptor_from_hit(*hit));
  if (record.end < record.start) return error::fail(Error::malformed("record range is inverted"));
  // The end is exclusive, so it may equal the total: with 100 decoded bytes, 90 to 100 passes and
  // 90 to 101 fails.
  if (record.end > file_->layout().record_decoded_total) {
    return error::fail(Error::malformed("record range exceeds record data"));
  }
  return std::optional<MddResourceSpan>(
      MddResourceSpan(std::move(record.key), record.ordinal, file_, record.start, record.end));
}

Result<std::uint64_t> MddResourceSpan::copy_to(core::records::ByteSink& sink) const {
  std::uint64_t counter = 0;
  VORLANE_TRY(file_->visit_record_span(start_, end_, sink, counter));
  return counter;
}

}  // namespace quillet::mdd
