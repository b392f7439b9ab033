/*
 * Builds dictionary sources on disk, runs the import on them and keeps what it delivers, so that
 * tests can compare plain values. A test makes its bytes with the UTF-16, gzip and zip helpers,
 * writes them to a folder, and starts the import either with a full source description or through
 * the shortcut that takes bytes and a file name. The importer then calls back into the recording
 * output, which appends records in order of delivery and drains each resource into memory. The
 * result pairs the import's own success or error with that record, so a test can also see what
 * came before a failure.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vorlane_dsl/dsl_import.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_dsl::testing {

// Everything an import delivered, resources with their bytes.
class RecordingOutput final : public ImportOutput {
 public:
  vorlane_model::error::Result<void> metadata(
      vorlane_model::entry::DictionaryMetadata value) override {
    metadata_seen.push_back(std::move(value));
    return {};
  }
  vorlane_model::error::Result<void> entry(vorlane_model::entry::ImportedEntry value,
                                           std::uint64_t read, std::uint64_t total) override {
    // Progress is checked at each entry, so a count of read bytes beyond the total fails whichever
    // test is running.
    EXPECT_LE(read, total);
    entries.push_back(std::move(value));
    return {};
  }
  vorlane_model::error::Result<void> diagnostic(
      vorlane_model::import::ImportDiagnostic value) override {
    diagnostics.push_back(std::move(value));
    return {};
  }
  vorlane_model::error::Result<void> resource(const std::string& key, ByteSource& bytes) override {
    std::string content;
    std::vector<char> buffer(4096);
    // A read may give less than the buffer holds, so the loop runs until a read gives zero bytes.
    // A resource of 10,000 bytes needs at least three reads through this 4,096-byte buffer.
    for (;;) {
      auto count = bytes.read(buffer);
      // A read error goes back to the importer and the partial content is dropped; the map holds
      // complete resources only.
      if (!count) return std::unexpected(count.error());
      if (*count == 0) break;
      content.append(buffer.data(), *count);
    }
    // A key delivered twice keeps the later bytes, so the map alone does not show a repeated
    // delivery.
    resources[key] = content;
    return {};
  }
  bool cancelled() const override { return cancel; }

  std::vector<vorlane_model::entry::DictionaryMetadata> metadata_seen;
  std::vector<vorlane_model::entry::ImportedEntry> entries;
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
  std::map<std::string, std::string> resources;
  // Set this before the import starts; import_source makes its own output, so a test that cancels
  // must call import_dsl itself.
  bool cancel = false;
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps CR and LF bytes as given, and the temporary stream closes at the end of the
  // statement, so the file is complete before an import opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// UTF-8 text as UTF-16 code units, little or big endian, no mark.
inline std::string utf16(std::string_view text, bool little) {
  std::string out;
  const auto unit = [&](char16_t u) {
    const char low = static_cast<char>(u & 0xFF);
    const char high = static_cast<char>(u >> 8);
    out.push_back(little ? low : high);
    out.push_back(little ? high : low);
  };
  for (std::size_t at = 0; at < text.size();) {
    // The call moves `at` past the code point it read, which is why the loop has no step of its
    // own.
    const char32_t c = vorlane_model::text::next_code_point(text, at);
    // A code point above U+FFFF takes two units. For U+1F600 the remainder is 0xF600, whose upper
    // bits give 0xD83D and whose lower ten bits give 0xDE00.
    if (c >= 0x10000) {
      unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(c));
    }
  }
  return out;
}

// One member of a test archive; `link` stores it as a symbolic link.
struct ZipMember {
  std::string name;
  std::string bytes;
  bool link = false;
};

// An archive written by libzip, deflated, with names exactly as given.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  std::filesystem::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& member : members) {
    // The final 0 leaves ownership with the caller and libzip does not copy the bytes, so
    // `members` must stay alive and unchanged until zip_close.
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << member.name;
    if (member.link) {
      // Unix archives keep the file mode in the upper 16 bits of the external attributes, hence
      // the shift; the member's bytes are then the link's target.
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                 ZIP_OPSYS_UNIX, (S_IFLNK | 0777U) << 16),
                0);
    }
  }
  // libzip reads the sources and writes the file during the close, so errors in the data appear
  // here and not when a member is added.
  ASSERT_EQ(zip_close(archive), 0);
}

// A gzip stream of `pieces`, each repeated `times[i]` times, made in steps.
inline std::string gzip_of(const std::vector<std::pair<std::string, std::uint64_t>>& pieces) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  std::vector<char> buffer(1 << 20);
  const auto pump = [&](std::string_view input, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    // A full output buffer means that deflate may have more to give, so it runs again until some
    // room is left over.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (const auto& [piece, times] : pieces) {
    std::string block;
    // Copies are joined into blocks of about 1 MiB, so a huge stream never lies unpacked in
    // memory: a 1,024-byte piece goes in 1,024 at a time. A piece longer than 1 MiB goes in
    // singly. A piece must not be empty, as its size is the divisor.
    const std::uint64_t per_block = std::max<std::uint64_t>(1, (1 << 20) / piece.size());
    for (std::uint64_t left = times; left > 0;) {
      const std::uint64_t now = std::min(left, per_block);
      block.clear();
      for (std::uint64_t i = 0; i < now; ++i) block += piece;
      pump(block, Z_NO_FLUSH);
      left -= now;
    }
  }
  // Finishing flushes what zlib still holds and writes the checksum and length, so it must follow
  // the last piece.
  pump({}, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Both parts are meaningful after a failure: `counts` holds the error and `output` whatever was
// delivered before it.
struct Imported {
  vorlane_model::error::Result<DslImportCounts> counts;
  RecordingOutput output;
};

inline Imported import_source(const DslSource& source) {
  Imported imported;
  imported.counts = import_dsl(source, imported.output);
  return imported;
}

// Imports `bytes` written as `name` in a fresh folder.
inline Imported import_bytes(std::string_view bytes, const std::string& name = "dict.dsl",
                             vorlane_model::import::EncodingChoice encoding = {}) {
  // The result does not depend on this folder, because the output has already copied resource
  // bytes into strings. The file name matters to the import: its ending selects gzip reading, and
  // its stem can become the title.
  vorlane_testing::TestFolder folder;
  write_bytes(folder / name, bytes);
  DslSource source;
  source.main = folder / name;
  source.scratch = folder / "scratch";
  source.encoding = std::move(encoding);
  return import_source(source);
}

}  // namespace vorlane_dsl::testing
