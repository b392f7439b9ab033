#pragma once

#include <fcntl.h>
#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"

namespace vorlane_modules::zip::testing {

inline std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline vorlane_model::fs::UniqueFd open_for_reading(const std::filesystem::path& path) {
  auto fd = vorlane_model::fs::file_system().open(path, O_RDONLY | O_CLOEXEC);
  return fd ? std::move(*fd) : vorlane_model::fs::UniqueFd();
}

inline ZipResult<ZipReader> open_zip(const std::filesystem::path& path,
                                     const ZipLimits& limits = {}) {
  return ZipReader::open(open_for_reading(path), limits);
}

// The whole content of an entry, read in small steps so that the reader's
// own loop is exercised.
inline ZipResult<std::string> read_entry(const ZipReader& reader, std::size_t index,
                                         std::size_t step = 7) {
  auto entry = reader.open_entry(index);
  if (!entry) return std::unexpected(entry.error());
  std::string content;
  std::string buffer(step, '\0');
  while (true) {
    auto got = entry->read(std::as_writable_bytes(std::span(buffer.data(), buffer.size())));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return content;
    content.append(buffer.data(), *got);
  }
}

// An archive made by our writer at `path`.
inline vorlane_model::error::Result<void> write_zip(
    const std::filesystem::path& path,
    const std::vector<std::pair<ZipEntryOptions, std::string>>& entries) {
  auto fd =
      vorlane_model::fs::file_system().open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!fd) return std::unexpected(vorlane_model::error::AppError::from_errno(fd.error()));
  ZipWriter writer(std::move(*fd));
  for (const auto& [options, content] : entries) {
    auto added = writer.add(options, content);
    if (!added) return added;
  }
  auto closed = writer.close();
  if (!closed) return std::unexpected(closed.error());
  return {};
}

// libzip's view of one entry: the independent reader of these tests.
struct LibzipEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 0;
  std::uint8_t system = 0;
  std::uint32_t attributes = 0;
};

inline std::optional<LibzipEntry> libzip_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return std::nullopt;
  LibzipEntry entry;
  entry.name = stat.name;
  entry.method = static_cast<std::uint16_t>(stat.comp_method);
  zip_file_get_external_attributes(archive, index, 0, &entry.system, &entry.attributes);
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::nullopt;
  entry.content.resize(stat.size);
  const zip_int64_t got = zip_fread(file, entry.content.data(), stat.size);
  char extra = 0;
  const zip_int64_t after = zip_fread(file, &extra, 1);
  zip_fclose(file);
  if (got != static_cast<zip_int64_t>(stat.size) || after != 0) return std::nullopt;
  return entry;
}

}  // namespace vorlane_modules::zip::testing
