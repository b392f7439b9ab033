/*
 * Checks a finished export pair before it is accepted: the folder must hold exactly two entries,
 * each must match its announced name, size and digest, and both must then decode to the end. Both
 * files pass the name, digest and header checks before either is decoded. The descriptor that was
 * hashed is moved into the decoder, so the content is not looked up by name a second time.
 * Cancellation keeps its own error, while decoder failures become the one invalid-result error.
 */
#include "vorlane_module_runtime/export/verify_export.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "quillet/core/iter.hpp"
#include "quillet/core/mdict_file.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/held_folder.hpp"
#include "vorlane_module_runtime/export/cancelled_sink.hpp"
#include "vorlane_module_runtime/outbox/verify_cancellable.hpp"

namespace vorlane_module_runtime::export_ {

namespace {

using vorlane_model::error::Result;
using vorlane_model::fs::HeldFolder;
using vorlane_model::import::CancelToken;
using vorlane_module_contracts::export_::export_result_invalid;
using vorlane_module_contracts::export_::is_style_sheet_key;
using vorlane_module_contracts::export_::MdictFile;
using vorlane_module_contracts::wire::OutboxRefV1;

std::unexpected<vorlane_model::error::AppError> invalid() {
  return std::unexpected(export_result_invalid());
}

// The first bytes of an open file, fewer only at its end.
Result<std::string> read_head(int fd, std::size_t count) {
  std::string head(count, '\0');
  std::size_t filled = 0;
  // One read may give fewer bytes than asked for, so reading goes on from `filled`: with 100
  // wanted and 60 received, the next call asks for 40.
  while (filled < count) {
    auto got = vorlane_model::fs::read_some(
        fd, std::as_writable_bytes(std::span(head.data() + filled, count - filled)));
    if (!got) return invalid();
    if (*got == 0) break;
    filled += *got;
  }
  // Drops the zero padding the string was created with, so a file shorter than the probe is judged
  // by its real length.
  head.resize(filled);
  return head;
}

// The member's name, its bytes as announced, and its header's start; answers
// the checked file, for reading it whole.
Result<outbox::VerifiedFile> check_member(const HeldFolder& folder,
                                          const std::filesystem::path& name, const OutboxRefV1& ref,
                                          MdictFile file, const CancelToken& cancel) {
  VORLANE_TRY(vorlane_module_contracts::export_::check_result_name(ref, file));
  // The file is opened relative to the held folder's descriptor; `name` only goes into the path
  // that is reported back. No canary budget applies to exports, hence the nullopt.
  VORLANE_ASSIGN_OR_RETURN(auto verified, outbox::verify_cancellable_at(folder.fd.get(), name, ref,
                                                                        cancel, std::nullopt));
  // The digest check leaves the file rewound, so these are its first bytes.
  VORLANE_ASSIGN_OR_RETURN(
      const auto head,
      read_head(verified.fd.get(), vorlane_module_contracts::export_::kMdictHeaderProbeBytes));
  const auto bytes = std::as_bytes(std::span(head));
  VORLANE_TRY(vorlane_module_contracts::export_::check_mdict_header(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ref.bytes, file));
  return verified;
}

// Shared by both decoders, so articles and resources are read under the same checksum setting.
quillet::types::OpenOptions checked_options() {
  quillet::types::OpenOptions options;
  options.verify_checksums = true;
  return options;
}

// Every article read once; answers how many there were.
Result<std::uint64_t> read_entries(outbox::VerifiedFile file, const CancelToken& cancel) {
  auto opened = quillet::core::MdictFile::adopt(std::move(file.fd), file.path.string(),
                                                quillet::types::FileKind::Mdx, checked_options());
  if (!opened) return invalid();
  const quillet::mdx::MdxFile mdx(std::move(*opened));
  auto entries = mdx.entries();
  std::uint64_t count = 0;
  while (auto entry = entries.next()) {
    VORLANE_TRY(cancel.check());
    // The loop condition ends at the last entry, while this test catches an entry that was reached
    // but could not be read. Without it a damaged file would pass as one with its articles
    // counted.
    if (!*entry) return invalid();
    ++count;
  }
  // The loop checks the token only when there is an entry, so a cancel that comes after the last
  // one, or in an empty file, is caught here.
  VORLANE_TRY(cancel.check());
  return count;
}

// Every resource decoded once into nothing; answers whether the style sheet
// was among them.
Result<bool> decode_resources(outbox::VerifiedFile file, const CancelToken& cancel) {
  auto mdd =
      quillet::mdd::MddFile::adopt(std::move(file.fd), file.path.string(), checked_options());
  if (!mdd) return invalid();
  quillet::core::iter::KeyIter keys(mdd->file());
  CancelledSink sink(cancel);
  bool style_sheet = false;
  while (auto key = keys.next()) {
    VORLANE_TRY(cancel.check());
    if (!*key) return invalid();
    // Once found, the flag stays set; the remaining resources are still decoded.
    style_sheet = style_sheet || is_style_sheet_key((*key)->key);
    auto span = mdd->span_at((*key)->ordinal);
    // Both levels are tested: no span for this ordinal, and a span that came back as a failure.
    if (!span || !*span) return invalid();
    auto copied = (**span).copy_to(sink);
    // A cancel during the copy shows as the copy's failure: report it as
    // the cancel it is.
    VORLANE_TRY(cancel.check());
    if (!copied) return invalid();
  }
  VORLANE_TRY(cancel.check());
  return style_sheet;
}

}  // namespace

// For callers that have only a path: the folder is held first, so the listing and both opens work
// on the same folder even if its name is reused meanwhile.
Result<void> verify_export(const std::filesystem::path& folder,
                           const vorlane_module_contracts::export_::ExportResultV1& result,
                           const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(const auto held,
                           vorlane_model::fs::hold_folder(folder, export_result_invalid()));
  return verify_export(held, folder, result, cancel);
}

Result<void> verify_export(const HeldFolder& folder, const std::filesystem::path& name,
                           const vorlane_module_contracts::export_::ExportResultV1& result,
                           const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(const auto entries, vorlane_model::fs::list_held_folder(folder));
  // One file of each kind makes two, so a stray third entry refuses the export even when the pair
  // itself is good.
  if (entries.size() != 2) return invalid();
  VORLANE_ASSIGN_OR_RETURN(auto mdx,
                           check_member(folder, name, result.mdx, MdictFile::mdx, cancel));
  VORLANE_ASSIGN_OR_RETURN(auto mdd,
                           check_member(folder, name, result.mdd, MdictFile::mdd, cancel));
  VORLANE_ASSIGN_OR_RETURN(const auto articles, read_entries(std::move(mdx), cancel));
  VORLANE_ASSIGN_OR_RETURN(const bool style_sheet, decode_resources(std::move(mdd), cancel));
  // Judged only after both files decoded to their end: a well-formed pair with 0 articles, or
  // without the style sheet, is still refused.
  if (articles == 0 || !style_sheet) return invalid();
  return {};
}

}  // namespace vorlane_module_runtime::export_
