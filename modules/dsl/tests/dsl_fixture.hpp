#pragma once

#include <gtest/gtest.h>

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
    for (;;) {
      auto count = bytes.read(buffer);
      if (!count) return std::unexpected(count.error());
      if (*count == 0) break;
      content.append(buffer.data(), *count);
    }
    resources[key] = content;
    return {};
  }
  bool cancelled() const override { return cancel; }

  std::vector<vorlane_model::entry::DictionaryMetadata> metadata_seen;
  std::vector<vorlane_model::entry::ImportedEntry> entries;
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
  std::map<std::string, std::string> resources;
  bool cancel = false;
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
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
    const char32_t c = vorlane_model::text::next_code_point(text, at);
    if (c >= 0x10000) {
      unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(c));
    }
  }
  return out;
}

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
  vorlane_testing::TestFolder folder;
  write_bytes(folder / name, bytes);
  DslSource source;
  source.main = folder / name;
  source.scratch = folder / "scratch";
  source.encoding = std::move(encoding);
  return import_source(source);
}

}  // namespace vorlane_dsl::testing
