// The strict ZIP reader on any bytes: the directory, then every entry's
// content, and what it read written again by our writer and read back.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "memory_file.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"

namespace zip = vorlane_modules::zip;
using vorlane_model::fs::UniqueFd;

namespace {

struct ReadEntry {
  std::string name;
  std::string content;
};

// Every entry that reads to its end, checked against its declared size.
std::vector<ReadEntry> read_all(const zip::ZipReader& reader) {
  std::vector<ReadEntry> out;
  std::string buffer(4096, '\0');
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    auto entry = reader.open_entry(i);
    if (!entry) continue;
    std::string content;
    // Both an error and the end leave the loop by break; this flag tells them apart. An empty
    // entry ends at its first read and is kept.
    bool whole = false;
    while (true) {
      auto got = entry->read(std::as_writable_bytes(std::span(buffer.data(), buffer.size())));
      if (!got) break;
      if (*got == 0) {
        whole = true;
        break;
      }
      content.append(buffer.data(), *got);
      // Checked after each piece, so an entry that yields too much stops at once: with 5000
      // declared, pieces of 4096 and 904 pass, and one more byte fails.
      VORLANE_FUZZ_CHECK(content.size() <= reader.entries()[i].uncompressed_size);
    }
    if (!whole) continue;
    VORLANE_FUZZ_CHECK(content.size() == reader.entries()[i].uncompressed_size);
    out.push_back({reader.entries()[i].name, std::move(content)});
  }
  return out;
}

void check_round_trip(const std::vector<ReadEntry>& entries) {
  vorlane_fuzz::MemoryFile copy("");
  // Writer and reader each get a duplicate descriptor, so copy keeps its own and the file lives on
  // between them.
  zip::ZipWriter writer(UniqueFd(::dup(copy.fd())));
  for (const auto& entry : entries) {
    VORLANE_FUZZ_CHECK(writer.add({.name = entry.name}, entry.content));
  }
  // A ZIP's directory stands at its end, so the writer must close before the reader opens.
  VORLANE_FUZZ_CHECK(writer.close());
  auto reader = zip::ZipReader::open(UniqueFd(::dup(copy.fd())));
  VORLANE_FUZZ_CHECK(reader && reader->entries().size() == entries.size());
  auto again = read_all(*reader);
  // Here a skipped entry is a failure: whatever our writer wrote must read to its end.
  VORLANE_FUZZ_CHECK(again.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    VORLANE_FUZZ_CHECK(again[i].name == entries[i].name);
    VORLANE_FUZZ_CHECK(again[i].content == entries[i].content);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorlane_fuzz::MemoryFile file(std::string_view(reinterpret_cast<const char*>(data), size));
  auto reader = zip::ZipReader::open(UniqueFd(::dup(file.fd())));
  if (!reader) return 0;
  VORLANE_FUZZ_CHECK(reader->distinct_names() <= reader->entries().size());
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    auto found = reader->find(reader->entries()[i].name);
    // A repeated name must lead to its first entry: for the names a, b, a the lookup at i = 0 has
    // to give 0.
    VORLANE_FUZZ_CHECK(found && *found <= i);
  }
  check_round_trip(read_all(*reader));
  return 0;
}
