/*
 * Turns import records into JSON lines and puts worker output into new files of the outbox folder,
 * each described by a reference with its name, size, SHA-256, ordinal and type. Record batches are
 * built whole in memory and go through `write_file`. Pulled data is adapted to the pushing form,
 * so `write_streamed` and `write_produced` share one loop that writes, hashes and counts.
 */
#include "vorlane_module_sdk/worker/outbox_writer.hpp"

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_sdk::worker {

namespace {

using vorlane_model::error::Result;
using vorlane_model::json::JsonWriter;
using vorlane_model::json::Value;
using vorlane_module_contracts::import::ImportRecordV1;
using vorlane_module_contracts::wire::OutboxRefV1;

std::string body_text(const ImportRecordV1::Entry& record) {
  Value body = vorlane_model::json::to_value(record.entry);
  // Progress becomes one more member of the entry's own object, and only when present, so the body
  // never carries a null in its place.
  if (record.package_progress) {
    body["package_progress"] = vorlane_model::json::to_value(*record.package_progress);
  }
  return vorlane_model::json::compact_text(body);
}
std::string body_text(const ImportRecordV1::Metadata& record) {
  return vorlane_model::json::to_compact(record.metadata);
}
std::string body_text(const ImportRecordV1::Resource& record) {
  return vorlane_model::json::to_compact(record);
}
std::string body_text(const ImportRecordV1::Diagnostic& record) {
  return vorlane_model::json::to_compact(record.diagnostic);
}
std::string body_text(const ImportRecordV1::PreparedSources& record) {
  return vorlane_model::json::to_compact(record.sources);
}
std::string body_text(const ImportRecordV1::SourceProgress& record) {
  return vorlane_model::json::to_compact(record);
}

}  // namespace

std::string record_line(const ImportRecordV1& record) {
  // The variant's index picks the name, so `kTypeNames` must keep the order of the variant's
  // alternatives. A new alternative needs a name there and a `body_text` overload above.
  const auto type = ImportRecordV1::kTypeNames[record.record.index()];
  std::string line;
  JsonWriter writer(line);
  writer.begin_object();
  writer.key("type");
  writer.string(type);
  writer.key("body");
  // `body_text` returns finished JSON, so it goes in raw; written as a string it would be quoted
  // and escaped.
  writer.raw(std::visit([](const auto& inner) { return body_text(inner); }, record.record));
  writer.end_object();
  return line;
}

Result<OutboxRefV1> OutboxWriter::write_records(std::string_view name,
                                                std::span<const ImportRecordV1> records) {
  std::string text;
  for (const auto& record : records) {
    text += record_line(record);
    text += '\n';
  }
  // The ordinal counts as used only once the reference exists: if the first batch fails, the next
  // attempt is numbered 1 again. That attempt needs another name if the file had already been
  // created.
  auto ref = write_file(name, text, "records", std::to_string(last_batch_ + 1));
  if (ref) ++last_batch_;
  return ref;
}

Result<OutboxRefV1> OutboxWriter::write_file(std::string_view name, std::string_view bytes,
                                             std::string type, std::string ordinal) {
  VORLANE_ASSIGN_OR_RETURN(auto file, vorlane_model::fs::create_new(outbox_ / name, 0644));
  VORLANE_TRY(vorlane_model::fs::write_all(file.get(), bytes));
  return OutboxRefV1{std::string(name), bytes.size(), vorlane_model::crypto::sha256_hex(bytes),
                     std::move(ordinal), std::move(type)};
}

Result<OutboxRefV1> OutboxWriter::write_streamed(
    std::string_view name, std::string type, std::string ordinal,
    const std::function<Result<std::size_t>(std::span<char>)>& next) {
  return write_produced(name, std::move(type), std::move(ordinal),
                        [&next](const PieceWriter& write) -> Result<void> {
                          std::vector<char> chunk(64 * 1024);
                          for (;;) {
                            // `next` must not return more than the chunk holds, as the piece is
                            // built straight from its count. With full reads, 150,000 bytes go out
                            // as 65,536, 65,536 and 18,928, and then a count of 0 ends the file.
                            VORLANE_ASSIGN_OR_RETURN(const std::size_t got, next(chunk));
                            if (got == 0) return {};
                            VORLANE_TRY(write(std::string_view(chunk.data(), got)));
                          }
                        });
}

Result<OutboxRefV1> OutboxWriter::write_produced(
    std::string_view name, std::string type, std::string ordinal,
    const std::function<Result<void>(const PieceWriter&)>& produce) {
  VORLANE_ASSIGN_OR_RETURN(auto file, vorlane_model::fs::create_new(outbox_ / name, 0644));
  vorlane_model::crypto::Sha256 digest;
  std::uint64_t bytes = 0;
  // Hash and count advance only after a piece has been written, so they cover the same bytes as
  // the file. A failure from `produce` returns before any reference is made.
  VORLANE_TRY(produce([&](std::string_view part) -> Result<void> {
    VORLANE_TRY(vorlane_model::fs::write_all(file.get(), part));
    digest.update(part);
    bytes += part.size();
    return {};
  }));
  return OutboxRefV1{std::string(name), bytes, digest.finish_hex(), std::move(ordinal),
                     std::move(type)};
}

}  // namespace vorlane_module_sdk::worker
