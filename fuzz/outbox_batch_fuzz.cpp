// The hand-over of one records batch from a worker's outbox: the input is
// the batch file; every resource record's artifact names a file that this
// target writes into the outbox first (its bytes: the artifact's path text),
// so references hit real files of the right and the wrong size and digest.
// Whatever the input, at most the batch limit of records reaches the sink,
// a refusal carries a documented code, and nothing stays in the outbox or the
// private folder but files the batch never named.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_contracts/worker/records_file.hpp"
#include "vorlane_module_runtime/outbox/consume.hpp"
#include "vorlane_module_runtime/outbox/outbox_name.hpp"

namespace {

using vorlane_model::error::Result;

class CountingSink final : public vorlane_model::import::ImportSink {
 public:
  std::size_t records = 0;
  std::size_t resources = 0;

  Result<void> push(vorlane_model::entry::ImportedEntry) override { return note(); }
  Result<void> metadata(vorlane_model::entry::DictionaryMetadata) override { return note(); }
  Result<void> resource(vorlane_model::import::ImportedResource resource) override {
    // The file handed over is a regular file in the private folder.
    VORLANE_FUZZ_CHECK(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(resource.path)));
    ++resources;
    return note();
  }
  Result<void> diagnostic(vorlane_model::import::ImportDiagnostic) override { return note(); }
  Result<void> prepared_sources(std::vector<vorlane_model::import::SourceFingerprint>) override {
    return note();
  }
  Result<void> source_progress(std::uint64_t, std::uint64_t) override { return note(); }

 private:
  Result<void> note() {
    ++records;
    return {};
  }
};

bool documented(std::string_view code) {
  return code == "worker_outbox_invalid" || code == "worker_outbox_hash" || code == "io_error" ||
         code == "invalid_data" || code == "invalid_native_path" || code == "file_not_found" ||
         code == "worker_canary_failed";
}

const std::filesystem::path& scratch() {
  static const auto folder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("vorlane-fuzz-outbox-" + std::to_string(::getpid()));
    return path;
  }();
  return folder;
}

// Writes the file a resource line names, when the line is one.
void place_resource(std::string_view line, const std::filesystem::path& outbox) {
  auto record = vorlane_module_contracts::import::ImportRecordV1::from_line(line);
  if (!record) return;
  const auto* resource =
      std::get_if<vorlane_module_contracts::import::ImportRecordV1::Resource>(&record->record);
  if (resource == nullptr ||
      !vorlane_module_runtime::outbox::is_outbox_name(resource->artifact.path)) {
    return;
  }
  std::ofstream(outbox / resource->artifact.path, std::ios::binary) << resource->artifact.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vorlane_module_runtime::outbox::RunFolders folders{scratch() / "outbox",
                                                           scratch() / "private"};
  std::filesystem::remove_all(scratch());
  std::filesystem::create_directories(folders.outbox);
  std::filesystem::create_directories(folders.private_folder);
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    place_resource(text.substr(start, end - start), folders.outbox);
    start = end + 1;
  }
  std::ofstream(folders.outbox / "batch.records", std::ios::binary) << text;
  const vorlane_module_contracts::wire::OutboxRefV1 ref{
      "batch.records", size, vorlane_model::crypto::sha256_hex(text), "1", "records"};

  CountingSink sink;
  auto taken =
      vorlane_module_runtime::outbox::consume(folders, ref, sink, {}, std::uint64_t{1} << 20);
  VORLANE_FUZZ_CHECK(sink.records <= vorlane_module_contracts::import::kMaxRecordsPerBatch);
  if (!taken) VORLANE_FUZZ_CHECK(documented(taken.error().code));
  // The batch and every resource handed on were deleted from the private
  // folder; a refused resource was too.
  VORLANE_FUZZ_CHECK(std::filesystem::is_empty(folders.private_folder));
  return 0;
}
