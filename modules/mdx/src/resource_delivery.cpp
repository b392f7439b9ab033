/*
 * Delivers loose style sheets and the contents of MDD volumes as resource files. A key is first
 * admitted, then its bytes are streamed to the outbox, and the finished file is announced as a
 * record. Admission and announcement share a set of case-folded keys, so the first delivered
 * resource of a name wins and later ones are dropped silently. Style sheet text is copied on the
 * way past to count font sources the page will not show. One undecodable resource costs a warning,
 * while I/O errors end the import.
 */
#include "vorlane_mdx_import/resource_delivery.hpp"

#include <algorithm>

#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "vorlane_host/article/article_css.hpp"
#include "vorlane_host/article/css_unshown.hpp"
#include "vorlane_mdx_import/mdx_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_storage/package/resource_key.hpp"

namespace vorlane_mdx_import {

using vorlane_model::error::Result;
using vorlane_module_contracts::import::ImportRecordV1;
using PieceWriter = vorlane_module_sdk::worker::OutboxWriter::PieceWriter;

namespace {

// Streams a resource's decoded pieces into the outbox file.
class PieceSink final : public quillet::core::records::ByteSink {
 public:
  // The writer is held by reference and has to outlive the sink.
  explicit PieceSink(const PieceWriter& write) : write_(write) {}
  Result<void> write_all(std::span<const std::uint8_t> bytes) override {
    return write_(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  const PieceWriter& write_;
};

// The text of a style sheet as it streams past, kept up to the largest
// sheet the page uses (a larger one is shown empty) for counting what in it
// the page will not show.
class SheetText {
 public:
  explicit SheetText(bool wanted) : wanted_(wanted) {}
  void add(std::string_view piece) {
    if (!wanted_ || text_.size() > vorlane_host::article_css::kMaxStyleSheetBytes) return;
    // Keeps at most one byte over the limit, which is enough to tell a sheet that is too large
    // from one that just fits. With a limit of 10, pieces of 8 and 8 bytes leave 11, and the count
    // is then 0.
    text_.append(piece.substr(
        0,
        std::min(piece.size(), vorlane_host::article_css::kMaxStyleSheetBytes + 1 - text_.size())));
  }
  [[nodiscard]] std::size_t font_face_sources() const {
    if (!wanted_ || text_.size() > vorlane_host::article_css::kMaxStyleSheetBytes) return 0;
    return vorlane_host::article_css::font_face_sources(text_);
  }

 private:
  bool wanted_;
  std::string text_;
};

// Compares the last four characters with ASCII letters lowered, so "\A.CSS" matches; a key shorter
// than that does not.
bool is_style_sheet_key(std::string_view key) {
  constexpr std::string_view kCss = ".css";
  if (key.size() < kCss.size()) return false;
  return std::ranges::equal(key.substr(key.size() - kCss.size()), kCss, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Whatever is not an I/O error is put down to the data of the one resource, which lets the volume
// go on.
bool decode_fault(const quillet::Error& error) {
  return error.kind != quillet::error::Kind::Io;
}

}  // namespace

// An empty optional means skip this resource and is no failure; an error comes back when the
// warning itself could not be given. The key is not reserved here, that happens in announce.
Result<std::optional<std::string>> ResourceDelivery::admit(std::string_view key,
                                                           std::optional<std::uint64_t> line) {
  auto canonical = vorlane_storage::package::safe_resource_key(key);
  if (!canonical) {
    VORLANE_TRY(
        context_.warn("mdx_resource_skipped", "Ресурс с недопустимым именем пропущен", line));
    return std::optional<std::string>();
  }
  if (folded_.contains(vorlane_storage::package::fold_resource_key(*canonical))) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(*canonical));
}

Result<void> ResourceDelivery::announce(std::string key,
                                        const vorlane_module_contracts::wire::OutboxRefV1& file) {
  // Folded before the key is moved into the record on the next line.
  folded_.insert(vorlane_storage::package::fold_resource_key(key));
  return context_.output().add({ImportRecordV1::Resource{std::move(key), file}});
}

Result<void> ResourceDelivery::style_sheet(const std::filesystem::path& file) {
  // Set first, so that warnings from admit are given under this file's name.
  context_.set_source_name(file.filename().string());
  // The leading backslash gives a loose sheet the same form of key as a resource in a volume, so
  // the two can be matched as duplicates.
  VORLANE_ASSIGN_OR_RETURN(auto key, admit("\\" + file.filename().string(), std::nullopt));
  if (!key) return {};
  VORLANE_ASSIGN_OR_RETURN(auto source, vorlane_model::fs::open_read(file));
  SheetText sheet(true);
  VORLANE_ASSIGN_OR_RETURN(
      auto ref, context_.output().resource([&](const PieceWriter& write) -> Result<void> {
        std::vector<std::byte> chunk(vorlane_model::fs::kChunkSize);
        for (;;) {
          VORLANE_ASSIGN_OR_RETURN(const std::size_t got,
                                   vorlane_model::fs::read_some(source.get(), chunk));
          if (got == 0) return {};
          const std::string_view piece(reinterpret_cast<const char*>(chunk.data()), got);
          sheet.add(piece);
          VORLANE_TRY(write(piece));
        }
      }));
  context_.count_unshown_style_sources(sheet.font_face_sources());
  return announce(std::move(*key), ref);
}

Result<void> ResourceDelivery::volume(const std::filesystem::path& file) {
  context_.set_source_name(file.filename().string());
  auto mdd = quillet::mdd::MddFile::open_with_options(file.string(), {});
  if (!mdd) return std::unexpected(mdx_error(mdd.error(), context_.source_name()));
  // The volume is walked by ordinal until no span is left. Messages count from one, hence the
  // ordinal + 1 below.
  for (std::uint64_t ordinal = 0;; ++ordinal) {
    VORLANE_TRY(context_.output().check_cancel());
    auto span = mdd->span_at(ordinal);
    if (!span) return std::unexpected(mdx_error(span.error(), context_.source_name()));
    if (!*span) return {};
    VORLANE_ASSIGN_OR_RETURN(auto key, admit((*span)->key(), ordinal + 1));
    if (!key) continue;
    std::optional<quillet::Error> fault;
    SheetText sheet(is_style_sheet_key(*key));
    VORLANE_ASSIGN_OR_RETURN(
        auto ref, context_.output().resource([&](const PieceWriter& write) -> Result<void> {
          // A named variable, because the sink keeps a reference to it; a temporary would be gone
          // before copy_to runs.
          const PieceWriter kept = [&](std::string_view piece) -> Result<void> {
            sheet.add(piece);
            return write(piece);
          };
          PieceSink sink(kept);
          auto copied = (*span)->copy_to(sink);
          if (copied) return {};
          if (!decode_fault(copied.error())) {
            if (copied.error().io) return std::unexpected(*copied.error().io);
            return std::unexpected(mdx_error(copied.error(), context_.source_name()));
          }
          // Reported as success on purpose: the call then still yields the reference to the partly
          // written file, which is needed to discard it.
          fault = copied.error();
          return {};
        }));
    // Leaves before announce, so the key stays free and a readable resource of the same name
    // further on can still be delivered.
    if (fault) {
      context_.output().discard(ref);
      VORLANE_TRY(context_.warn("mdx_resource_unreadable", "Ресурс MDD не читается и пропущен",
                                ordinal + 1));
      continue;
    }
    context_.count_unshown_style_sources(sheet.font_face_sources());
    VORLANE_TRY(announce(std::move(*key), ref));
  }
}

}  // namespace vorlane_mdx_import
