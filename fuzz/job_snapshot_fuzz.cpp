// The reader of a stored job record's snapshot keys. A snapshot it accepts,
// flattened into a record again and read back, is the same snapshot, and its
// written text reads the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"

namespace json = vorlane_model::json;
using vorlane_model::jobs::JobSnapshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = json::parse_document(text);
  if (!document) return 0;
  auto snapshot = vorlane_model::jobs::read_flattened(document->root());
  if (!snapshot) return 0;

  json::Value record = json::Value::object();
  record["generation"] = "kept";
  vorlane_model::jobs::write_flattened(*snapshot, record);
  VORLANE_FUZZ_CHECK(record["generation"] == "kept");
  auto again = vorlane_model::jobs::read_flattened(json::Node(record));
  VORLANE_FUZZ_CHECK(again && *again == *snapshot);

  auto from_text = json::parse_document(json::to_compact(*snapshot));
  VORLANE_FUZZ_CHECK(from_text.has_value());
  auto reread = vorlane_model::jobs::read_flattened(from_text->root());
  VORLANE_FUZZ_CHECK(reread && *reread == *snapshot);
  return 0;
}
