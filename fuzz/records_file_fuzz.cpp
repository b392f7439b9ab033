// The reader of one records file from an importer's outbox. A file it takes
// whole handed every line to the sink as one record; a refused file stops at
// its first bad line with one of the documented codes, after at most the
// batch's record limit reached the sink.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "memory_file.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_contracts/worker/records_file.hpp"

namespace {

using vorlane_model::error::Result;
namespace import = vorlane_module_contracts::import;

// Counts the records it is handed; progress calls come with entries and are
// not records of their own.
class CountingSink final : public vorlane_model::import::ImportSink {
 public:
  std::size_t records = 0;

  Result<void> push(vorlane_model::entry::ImportedEntry) override { return note(); }
  Result<void> metadata(vorlane_model::entry::DictionaryMetadata) override { return note(); }
  Result<void> resource(vorlane_model::import::ImportedResource) override { return note(); }
  Result<void> diagnostic(vorlane_model::import::ImportDiagnostic) override { return note(); }
  Result<void> prepared_sources(std::vector<vorlane_model::import::SourceFingerprint>) override {
    return note();
  }
  Result<void> source_progress(std::uint64_t, std::uint64_t) override { return note(); }
  Result<void> package_progress(std::uint64_t, std::uint64_t) override { return {}; }
  Result<void> package_entry_progress(std::uint64_t, std::uint64_t) override { return {}; }

 private:
  Result<void> note() {
    ++records;
    return {};
  }
};

// The lines of the file as the reader splits them: LF ends a line, a CR
// before it is dropped, the last line may lack its LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool documented(std::string_view code) {
  return code == "worker_outbox_invalid" || code == "io_error" || code == "invalid_data" ||
         code == "invalid_native_path";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorlane_fuzz::MemoryFile file(text);
  vorlane_module_contracts::wire::BufferedInput input(file.fd());
  CountingSink sink;
  vorlane_model::import::CancelToken cancel;
  std::size_t delivered = 0;
  const import::ResourceDelivery deliver = [&delivered](const import::ImportRecordV1::Resource&,
                                                        vorlane_model::import::ImportSink& to) {
    ++delivered;
    return to.resource({});
  };

  auto taken = import::take_records_file(input, size, sink, cancel, deliver);
  const auto lines = split_lines(text);
  VORLANE_FUZZ_CHECK(sink.records <= import::kMaxRecordsPerBatch);
  if (!taken) {
    VORLANE_FUZZ_CHECK(documented(taken.error().code));
    VORLANE_FUZZ_CHECK(sink.records <= lines.size());
    return 0;
  }
  VORLANE_FUZZ_CHECK(lines.size() <= import::kMaxRecordsPerBatch);
  VORLANE_FUZZ_CHECK(sink.records == lines.size());
  for (auto line : lines) VORLANE_FUZZ_CHECK(import::ImportRecordV1::from_line(line).has_value());
  return 0;
}
