/*
 * Finds and decodes text entries of an MDX container. Both lookup() and the iterator arrive at a
 * record descriptor and pass it to read_entry(), which checks sizes, reserves budget, reads the
 * bytes and decodes them. The size checks come before the read, so an oversized record is refused
 * before its data is loaded.
 */
#include "quillet/mdx/mdx_file.hpp"

#include <algorithm>

namespace quillet::mdx {

Result<MdxFile> MdxFile::open(std::string path) {
  VORLANE_ASSIGN_OR_RETURN(auto file, core::MdictFile::open(path, types::FileKind::Mdx, {}));
  return MdxFile(std::move(file));
}

Result<std::optional<MdxEntry>> MdxFile::lookup(std::string_view query) const {
  VORLANE_ASSIGN_OR_RETURN(auto matches, file_.locate_keys(query));
  if (!matches) return std::optional<MdxEntry>();
  std::uint64_t ordinal = 0;
  if (const auto* exact = std::get_if<lookup::RawExact>(&*matches)) {
    // Several entries may match; the first ordinal is taken, which relies on a match carrying at
    // least one.
    ordinal = exact->ordinals.front();
  } else {
    const auto& normalized = std::get<lookup::Normalized>(*matches);
    // `lo` is a position in the locator's sorted order, not an ordinal, so it has to be mapped
    // through `order` first.
    ordinal = normalized.locator->order[normalized.lo];
  }
  VORLANE_ASSIGN_OR_RETURN(auto hit, file_.key_entry_at_ordinal(ordinal));
  if (!hit) return std::optional<MdxEntry>();
  VORLANE_ASSIGN_OR_RETURN(auto descriptor, file_.record_descriptor_from_hit(*hit));
  VORLANE_ASSIGN_OR_RETURN(MdxEntry entry, read_entry(std::move(descriptor)));
  return std::optional<MdxEntry>(std::move(entry));
}

Result<MdxEntry> MdxFile::read_entry(core::records::RecordDescriptor descriptor) const {
  // Must come before the subtraction below, which would wrap to a huge unsigned length.
  if (descriptor.end < descriptor.start)
    return error::fail(Error::malformed("record range is inverted"));
  const auto& encoding = file_.layout().record_encoding;
  if (!encoding) return error::fail(Error::malformed("container records are not text"));
  std::uint64_t limit = file_.limits().materialized_record_bytes;
  std::uint64_t length = descriptor.end - descriptor.start;
  if (length > limit) return error::fail(Error::limit("materialized_record_bytes", length, limit));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t bound, encoding->max_decoded_len(length));
  // Text can grow when decoded, so the worst-case size is held to the same limit as the stored
  // length.
  if (bound > limit) return error::fail(Error::limit("materialized_record_bytes", bound, limit));
  std::uint64_t working = 0;
  if (__builtin_add_overflow(length, bound, &working)) {
    return error::fail(Error::malformed("decoded record working size overflow"));
  }
  // Raw bytes and decoded text exist at the same time, so their sum is reserved: a length of 1000
  // with a bound of 3000 asks for 4000.
  VORLANE_ASSIGN_OR_RETURN(auto reservation, file_.budget()->reserve(working));
  VORLANE_ASSIGN_OR_RETURN(auto bytes, file_.read_record_span(descriptor.start, descriptor.end));
  VORLANE_ASSIGN_OR_RETURN(std::string text, encoding->decode(bytes, "mdx record"));
  // Articles are commonly stored with a closing NUL, which is no part of the text.
  std::size_t kept = text.find_last_not_of('\0');
  // Drops the whole run of trailing NULs: "ab" plus two NULs has its last other character at 1 and
  // shrinks to 2. Text that is empty or all NULs becomes empty.
  text.resize(kept == std::string::npos ? 0 : kept + 1);
  return MdxEntry{std::move(descriptor.key), descriptor.ordinal, std::move(text)};
}

MdxEntryIter MdxFile::entries() const {
  return MdxEntryIter(*this);
}

// The first error is handed out once and ends the iteration; later calls return nullopt.
std::optional<Result<MdxEntry>> MdxEntryIter::next() {
  if (finished_) return std::nullopt;
  auto record = records_.next();
  if (!record) {
    finished_ = true;
    return std::nullopt;
  }
  if (!*record) {
    finished_ = true;
    return Result<MdxEntry>(std::unexpected(std::move(*record).error()));
  }
  auto entry = file_->read_entry(std::move(**record));
  if (!entry) finished_ = true;
  return entry;
}

}  // namespace quillet::mdx
