#include "vorlane_modules/zip/zip_reader.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/zip/central_names.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "zip_test_support.hpp"

namespace vorlane_modules::zip {
namespace {

using testing::from_hex;
using testing::open_zip;
using testing::read_entry;
using testing::write_file;

// Built by hand from the format's record layout: "a.txt" stored with
// "hello\n" (CRC-32 0x363a3020), mode 0100644; "dir/b.bin" deflated with a
// signed data descriptor, "vorlane " ten times (CRC-32 0x4eff4a06, 13
// compressed bytes), mode 0100755. Central directory at 109, second local
// header at 41, second central record at 160, end record at 215.
const std::string kTwoEntries = from_hex(
    "504b03041400000000000000210020303a36060000000600000005000000612e74787468656c6c6f0a504b0304"
    "14000800080000002100000000000000000000000000090000006469722f622e62696e2bcb2fca49cc4b5528a3"
    "120d00504b0708064aff4e0d00000050000000504b010214031400000000000000210020303a36060000000600"
    "0000050000000000000000000000a48100000000612e747874504b0102140314000800080000002100064aff4e"
    "0d00000050000000090000000000000000000000ed81290000006469722f622e62696e504b0506000000000200"
    "02006a0000006d0000000000");

// One entry "c" = "x" (CRC-32 0x8cdc1683) made on MS-DOS (archive attribute
// 0x20), stored, with a data descriptor without its signature, and the
// archive comment "note".
const std::string kDosEntryWithComment = from_hex(
    "504b0304140008000000000021000000000000000000000000000100000063788316dc8c010000000100000050"
    "4b01021400140008000000000021008316dc8c010000000100000001000000000000000000200000000000000063"
    "504b050600000000010001002f0000002c00000004006e6f7465");

const std::string kVorlaneTen = [] {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "vorlane ";
  return text;
}();

class ZipReaderTest : public ::testing::Test {
 protected:
  std::filesystem::path put(const std::string& bytes) {
    const auto path = folder_ / ("archive" + std::to_string(count_++) + ".zip");
    write_file(path, bytes);
    return path;
  }

  vorlane_testing::TestFolder folder_;
  int count_ = 0;
};

TEST_F(ZipReaderTest, ReadsHandBuiltArchive) {
  auto reader = open_zip(put(kTwoEntries));
  ASSERT_TRUE(reader) << zip_fault_name(reader.error().fault);
  ASSERT_EQ(reader->entries().size(), 2U);
  EXPECT_EQ(reader->distinct_names(), 2U);
  const ZipEntry& first = reader->entries()[0];
  EXPECT_EQ(first.name, "a.txt");
  EXPECT_EQ(first.crc32, 0x363a3020U);
  EXPECT_EQ(first.uncompressed_size, 6U);
  EXPECT_EQ(first.unix_mode(), 0100644U);
  EXPECT_TRUE(first.extra.empty());
  EXPECT_FALSE(first.encrypted());
  const ZipEntry& second = reader->entries()[1];
  EXPECT_EQ(second.method, kMethodDeflate);
  EXPECT_TRUE(second.has_data_descriptor());
  EXPECT_EQ(second.unix_mode(), 0100755U);
  EXPECT_EQ(second.compressed_size, 13U);
  EXPECT_EQ(second.uncompressed_size, 80U);

  EXPECT_EQ(read_entry(*reader, 0), "hello\n");
  EXPECT_EQ(read_entry(*reader, 1), kVorlaneTen);
  EXPECT_EQ(read_entry(*reader, 1, 1), kVorlaneTen);
  EXPECT_EQ(reader->find("dir/b.bin"), 1U);
  EXPECT_FALSE(reader->find("dir"));
  auto by_name = reader->open_entry("a.txt");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->entry().name, "a.txt");
  EXPECT_EQ(reader->open_entry("missing").error().fault, ZipFault::not_found);
}

TEST_F(ZipReaderTest, ReadsDosEntryAndUnsignedDescriptorAfterComment) {
  auto reader = open_zip(put(kDosEntryWithComment));
  ASSERT_TRUE(reader) << zip_fault_name(reader.error().fault);
  ASSERT_EQ(reader->entries().size(), 1U);
  EXPECT_FALSE(reader->entries()[0].unix_mode());
  EXPECT_FALSE(reader->entries()[0].dos_directory());
  EXPECT_EQ(read_entry(*reader, 0), "x");
}

struct Malformation {
  const char* name;
  std::size_t offset;
  std::string bytes;         // written over the archive at `offset`
  std::optional<int> entry;  // none: the archive itself is refused
  ZipFault fault;
};

std::string patched(std::string archive, std::size_t offset, const std::string& bytes) {
  archive.replace(offset, bytes.size(), bytes);
  return archive;
}

TEST_F(ZipReaderTest, RefusesEachMalformation) {
  const std::vector<Malformation> rows = {
      {"end record signature", 215, "X", std::nullopt, ZipFault::no_end_record},
      {"comment length past the end", 235, from_hex("0100"), std::nullopt, ZipFault::no_end_record},
      {"second disk", 219, from_hex("0100"), std::nullopt, ZipFault::unsupported_structure},
      {"directory on another disk", 221, from_hex("0100"), std::nullopt,
       ZipFault::unsupported_structure},
      {"entries on this disk differ", 223, from_hex("0100"), std::nullopt,
       ZipFault::unsupported_structure},
      {"ZIP64 directory offset", 231, from_hex("ffffffff"), std::nullopt,
       ZipFault::unsupported_structure},
      {"directory not ending at the record", 227, from_hex("6900"), std::nullopt,
       ZipFault::unsupported_structure},
      {"fewer records than counted", 223, from_hex("03000300"), std::nullopt,
       ZipFault::bad_central_record},
      {"central signature", 160, "X", std::nullopt, ZipFault::bad_central_record},
      {"central extra runs past the directory", 190, from_hex("0400"), std::nullopt,
       ZipFault::bad_central_record},
      {"local header past the directory", 202, from_hex("6000"), std::nullopt,
       ZipFault::bad_central_record},
      {"ZIP64 sizes in a central record", 129, from_hex("ffffffff"), std::nullopt,
       ZipFault::unsupported_structure},
      {"local signature", 0, "X", 0, ZipFault::bad_local_header},
      {"local name differs", 30, "b", 0, ZipFault::bad_local_header},
      {"local extra field", 28, from_hex("0100"), 0, ZipFault::bad_local_header},
      {"local flags differ", 6, from_hex("0008"), 0, ZipFault::bad_local_header},
      {"local size differs", 22, from_hex("07"), 0, ZipFault::bad_local_header},
      {"central CRC-32 differs from the local one", 125, "X", 0, ZipFault::bad_local_header},
      {"stored content damaged", 36, "E", 0, ZipFault::crc_mismatch},
      {"stored sizes differ", 129, from_hex("05"), 0, ZipFault::bad_local_header},
      {"deflate content past its declared size", 184, from_hex("4f"), 1, ZipFault::too_long},
      {"deflate content short of its declared size", 184, from_hex("51"), 1,
       ZipFault::size_mismatch},
      {"reserved deflate block type", 80, from_hex("07"), 1, ZipFault::inflate_failed},
      {"compressed size past the directory", 180, from_hex("ff"), 1, ZipFault::truncated},
      {"compressed bytes left over", 180, from_hex("0e"), 1, ZipFault::bad_central_record},
      {"descriptor CRC-32", 97, "X", 1, ZipFault::bad_data_descriptor},
      {"descriptor size", 105, from_hex("51"), 1, ZipFault::bad_data_descriptor},
      {"central CRC-32 of a described entry", 176, "X", 1, ZipFault::crc_mismatch},
      {"unsupported method", 170, from_hex("0c"), 1, ZipFault::unsupported_method},
      {"encrypted flag", 168, from_hex("09"), 1, ZipFault::encrypted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto reader = open_zip(put(patched(kTwoEntries, row.offset, row.bytes)));
    if (!row.entry) {
      ASSERT_FALSE(reader);
      EXPECT_EQ(zip_fault_name(reader.error().fault), zip_fault_name(row.fault));
      continue;
    }
    ASSERT_TRUE(reader) << zip_fault_name(reader.error().fault);
    auto content = read_entry(*reader, static_cast<std::size_t>(*row.entry));
    ASSERT_FALSE(content);
    EXPECT_EQ(zip_fault_name(content.error().fault), zip_fault_name(row.fault));
    auto entry = reader->open_entry(static_cast<std::size_t>(*row.entry));
    if (!entry) continue;
    std::array<std::byte, 4096> buffer{};
    while (entry->read(buffer).value_or(0) > 0) {
    }
    auto again = entry->read(buffer);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().fault, row.fault);
  }
}

TEST_F(ZipReaderTest, RefusesFilesWithoutTheirEnd) {
  EXPECT_EQ(open_zip(put(kTwoEntries.substr(0, 21))).error().fault, ZipFault::no_end_record);
  EXPECT_EQ(open_zip(put(kTwoEntries + "x")).error().fault, ZipFault::no_end_record);
  EXPECT_EQ(open_zip(put("")).error().fault, ZipFault::no_end_record);
  // The comment holds exactly the bytes that follow the record.
  EXPECT_TRUE(open_zip(put(kDosEntryWithComment)));
  EXPECT_EQ(open_zip(put(kDosEntryWithComment + "x")).error().fault, ZipFault::no_end_record);
}

TEST_F(ZipReaderTest, LimitsAreTestedBeforeTheDirectoryIsRead) {
  const auto path = put(kTwoEntries);
  EXPECT_TRUE(open_zip(path, {.max_central_directory_bytes = 106, .max_entries = 2}));
  EXPECT_EQ(open_zip(path, {.max_central_directory_bytes = 105, .max_entries = 2}).error().fault,
            ZipFault::limit);
  EXPECT_EQ(open_zip(path, {.max_central_directory_bytes = 106, .max_entries = 1}).error().fault,
            ZipFault::limit);
}

// Only the file system's own failure is an I/O error; what the reader finds
// wrong is the archive's fault.
TEST_F(ZipReaderTest, FaultsBecomeAppErrors) {
  const std::string damaged = "Повреждён или не поддерживается архив модуля";
  const std::vector<std::tuple<ZipFault, std::string, std::string>> rows = {
      {ZipFault::crc_mismatch, "module_archive_invalid", damaged},
      {ZipFault::bad_local_header, "module_archive_invalid", damaged},
      {ZipFault::inflate_failed, "module_archive_invalid", damaged},
      {ZipFault::size_mismatch, "module_archive_invalid", damaged},
      {ZipFault::truncated, "module_archive_invalid", damaged},
      {ZipFault::too_long, "module_oversize", "Размер модуля превышен"},
  };
  for (const auto& [fault, code, message] : rows) {
    SCOPED_TRACE(zip_fault_name(fault));
    const vorlane_model::error::AppError error = ZipError{fault, {}};
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.message, message);
    EXPECT_TRUE(error.details.is_null());
  }
}

TEST_F(ZipReaderTest, FileSystemFailuresPassThrough) {
  const auto path = put(kTwoEntries);
  auto reader = open_zip(path);
  ASSERT_TRUE(reader);
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.fail_call(1, EACCES, vorlane_model::fs::FsCall::read);
  auto content = read_entry(*reader, 0);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().fault, ZipFault::io);
  EXPECT_EQ(vorlane_model::error::AppError(content.error()).code, "permission_denied");
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::read);
  auto refused = open_zip(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(vorlane_model::error::AppError(refused.error()).code, "io_error");
}

TEST_F(ZipReaderTest, CentralNamesKeepEveryStoredByte) {
  // "a.txt" renamed in its central record to "a\0t\x07t", same length.
  const auto path = put(patched(kTwoEntries, 155, std::string("a\0t\x07t", 5)));
  auto file = testing::open_for_reading(path);
  auto names = read_central_names(file.get(), 2);
  ASSERT_TRUE(names) << zip_fault_name(names.error().fault);
  ASSERT_EQ(names->size(), 2U);
  EXPECT_EQ((*names)[0].raw, std::string("a\0t\x07t", 5));
  EXPECT_EQ((*names)[1].raw, "dir/b.bin");
  EXPECT_FALSE((*names)[0].unicode_path);
  EXPECT_EQ(read_central_names(file.get(), 1).error().fault, ZipFault::limit);
  // An imported archive may carry bytes after its end record; a package may not.
  const auto padded = put(std::string(kTwoEntries) + "padding");
  auto padded_names = read_central_names(testing::open_for_reading(padded).get(), 2);
  ASSERT_TRUE(padded_names) << zip_fault_name(padded_names.error().fault);
  EXPECT_EQ(padded_names->size(), 2U);
  EXPECT_EQ(open_zip(padded).error().fault, ZipFault::no_end_record);
  const auto cut = put(patched(kTwoEntries, 227, from_hex("6900")));
  EXPECT_EQ(read_central_names(testing::open_for_reading(cut).get(), 2).error().fault,
            ZipFault::bad_central_record);
}

TEST_F(ZipReaderTest, RepeatedNamesShowAsFewerDistinctNames) {
  const auto path = folder_ / "repeated.zip";
  ASSERT_TRUE(testing::write_zip(path, {{{.name = "a"}, "first"}, {{.name = "a"}, "second"}}));
  auto reader = open_zip(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entries().size(), 2U);
  EXPECT_EQ(reader->distinct_names(), 1U);
  EXPECT_EQ(reader->find("a"), 0U);
  EXPECT_EQ(read_entry(*reader, 1), "second");
}

// libzip writes the archive here: an independent writer of the same format.
TEST_F(ZipReaderTest, ReadsArchivesThatLibzipWrote) {
  const auto path = folder_ / "libzip.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  const std::string big(200000, 'q');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"stored.txt", "plain"}, {"deflated.txt", big}, {"empty", ""}};
  for (const auto& [name, content] : files) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, index, name == "stored.txt" ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             0);
    zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, 0100600U << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);

  auto reader = open_zip(path);
  ASSERT_TRUE(reader) << zip_fault_name(reader.error().fault);
  ASSERT_EQ(reader->entries().size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    const ZipEntry& entry = reader->entries()[i];
    EXPECT_EQ(entry.name, files[i].first);
    EXPECT_EQ(entry.unix_mode(), 0100600U);
    auto content = read_entry(*reader, i, 4096);
    ASSERT_TRUE(content) << zip_fault_name(content.error().fault);
    EXPECT_EQ(*content, files[i].second);
  }
  EXPECT_EQ(reader->entries()[1].method, kMethodDeflate);
}

}  // namespace
}  // namespace vorlane_modules::zip
