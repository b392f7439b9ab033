#pragma once

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlane_desktop::import_sources::testing {

// One entry of an archive that libzip writes for a test, so the reader is
// checked against bytes our own writer did not make.
struct LibzipEntry {
  std::string name;
  std::string content = {};
  bool deflate = true;
  std::optional<std::string> password = std::nullopt;  // AES-256 when given
  bool link = false;                                   // a Unix symbolic link entry
};

inline bool write_with_libzip(const std::filesystem::path& path,
                              const std::vector<LibzipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return false;
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(),
                          ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) return zip_discard(archive), false;
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (entry.password)
      zip_file_set_encryption(archive, at, ZIP_EM_AES_256, entry.password->c_str());
    if (entry.link)
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0120777u << 16));
  }
  return zip_close(archive) == 0;
}

// Little-endian fields of a ZIP record.
inline void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

struct RawEntry {
  std::string name;
  std::uint32_t compressed = 0;    // bytes of (meaningless) data that follow
  std::uint32_t declared = 0;      // the uncompressed size the directory claims
  bool overlaps_previous = false;  // no data of its own: points at the entry before
  // Real data with its true CRC-32, stored or (raw) deflated; `compressed`
  // is then the length written and `declared` may still claim another size.
  std::optional<std::string> content = std::nullopt;
  bool deflate_content = false;
  std::string extra = {};  // extra-field records, in both headers
};

// `bytes` as a raw deflate stream, as ZIP entries hold it.
inline std::string raw_deflate(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// An archive written byte by byte from the format: a directory that may
// claim anything, for the limits checked before any data is read.
inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out;
  std::string directory;
  std::uint32_t previous = 0;
  for (const auto& given : entries) {
    RawEntry entry = given;
    std::uint32_t crc = 0;
    std::string data;
    if (entry.content) {
      data = entry.deflate_content ? raw_deflate(*entry.content) : *entry.content;
      entry.compressed = static_cast<std::uint32_t>(data.size());
      crc =
          static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content->data()),
                                           static_cast<uInt>(entry.content->size())));
    } else {
      data = std::string(entry.compressed, '\x7f');
    }
    const auto offset = entry.overlaps_previous ? previous : static_cast<std::uint32_t>(out.size());
    previous = offset;
    auto header = [&](std::string& to, bool central) {
      put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(to, 20);
      put16(to, 20);                                               // version needed
      put16(to, 0);                                                // flags
      put16(to, entry.content && !entry.deflate_content ? 0 : 8);  // stored or deflate
      put16(to, 0);                                                // time
      put16(to, 0x21);                                             // 1980-01-01
      put32(to, crc);
      put32(to, entry.compressed);
      put32(to, entry.declared);
      put16(to, static_cast<std::uint32_t>(entry.name.size()));
      put16(to, static_cast<std::uint32_t>(entry.extra.size()));
      if (central) {
        put16(to, 0);  // comment
        put16(to, 0);  // disk
        put16(to, 0);  // internal attributes
        put32(to, 0);  // external attributes
        put32(to, offset);
      }
      to += entry.name;
      to += entry.extra;
    };
    if (!entry.overlaps_previous) {
      header(out, false);
      out += data;
    }
    header(directory, true);
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  const auto count = static_cast<std::uint32_t>(entries.size());
  put16(out, count > 0xFFFF ? 0xFFFF : count);
  put16(out, count > 0xFFFF ? 0xFFFF : count);
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace vorlane_desktop::import_sources::testing
