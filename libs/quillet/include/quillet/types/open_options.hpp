#pragma once

#include <cstdint>

namespace quillet::types {

// The twelve limits that bound everything a file can make the reader hold.
// Every size or count read from a file is checked against one of them (and
// against the working-memory budget) before a buffer of that size exists.
struct Limits {
  std::uint64_t header_xml_bytes = 0x1000000;
  std::uint64_t header_attributes = 4096;
  std::uint64_t key_index_bytes = 0x4000000;
  std::uint64_t record_index_bytes = 0x4000000;
  std::uint64_t compressed_block_bytes = 0x10000000;
  std::uint64_t decompressed_block_bytes = 0x20000000;
  std::uint64_t block_metadata_bytes = 0x4000000;
  std::uint64_t keyword_block_entries = 2000000;
  std::uint64_t materialized_record_bytes = 0x4000000;
  std::uint64_t locator_entries = 10000000;
  std::uint64_t locator_bytes = 0x20000000;
  std::uint64_t working_memory_bytes = 0x40000000;
};

struct OpenOptions {
  Limits limits;
  // When set, every Adler-32 the format stores is checked; when clear, a
  // differing checksum is not an error and block checksums are not computed.
  bool verify_checksums = false;
};

}  // namespace quillet::types
