/*
 * Builds small ZIP end records by hand and checks which ones preflight_zip accepts, what entry
 * count it returns and which code and message a refusal carries. Tables of cases go through run(),
 * which writes each row's bytes to a file in the test folder and preflights its descriptor. Two
 * further tests call preflight_zip directly: one for the archive size limit, which needs a very
 * large file, and one for the file offset and for injected read and stat errors.
 */
#include "vorlane_modules/package/preflight_zip.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "zip_test_support.hpp"

namespace vorlane_modules::package {
namespace {

using zip::testing::open_for_reading;
using zip::testing::write_file;

// The defaults describe a record that is accepted with 2 entries, so a case names just the fields
// it changes. Designated initializers must follow the declaration order, so reordering the fields
// breaks the cases.
struct EndFields {
  std::uint16_t this_disk = 0;
  std::uint16_t directory_disk = 0;
  std::uint16_t disk_entries = 2;
  std::uint16_t entries = 2;
  std::uint32_t directory_size = 0;
  std::uint32_t directory_offset = 0;
  std::string comment{};
  // Setting it makes the record lie about its comment: 100 bytes with a stated length of 99 leaves
  // one byte over at the end of the file.
  std::optional<std::uint16_t> comment_length{};  // none: the comment's own length
};

// Appends the low bytes of the value, least significant first, as ZIP stores integers: 4098
// (0x1002) in 2 bytes becomes 02 10.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An end-of-central-directory record laid out field by field.
std::string end_record(const EndFields& fields) {
  // The signature and the fields after it take 4 + 4*2 + 2*4 + 2 = 22 bytes, so a record without a
  // comment is exactly 22 bytes long.
  std::string out = "PK\x05\x06";
  put(out, fields.this_disk, 2);
  put(out, fields.directory_disk, 2);
  put(out, fields.disk_entries, 2);
  put(out, fields.entries, 2);
  put(out, fields.directory_size, 4);
  put(out, fields.directory_offset, 4);
  put(out, fields.comment_length.value_or(fields.comment.size()), 2);
  return out + fields.comment;
}

struct Case {
  const char* name;
  std::string bytes;
  // Also the count the call must return, so an accepted row proves which record was read.
  std::optional<std::uint16_t> entries;  // none: refused
  const char* code;
  const char* message;
};

class PreflightZipTest : public ::testing::Test {
 protected:
  vorlane_model::error::Result<std::uint16_t> preflight(const std::string& bytes) {
    const auto path = folder_ / "archive.vlmod";
    write_file(path, bytes);
    // The temporary descriptor lives until the end of this full expression, so the file stays open
    // for the whole call.
    return preflight_zip(open_for_reading(path).get());
  }

  // A failed ASSERT returns from here and skips the remaining rows; the trace names the row that
  // failed.
  void run(const std::vector<Case>& cases) {
    for (const auto& row : cases) {
      SCOPED_TRACE(row.name);
      auto result = preflight(row.bytes);
      if (row.entries) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, *row.entries);
        // Accepted rows carry null for code and message, so they must not reach the comparisons
        // below.
        continue;
      }
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, row.code);
      EXPECT_EQ(result.error().message, row.message);
    }
  }

  vorlane_testing::TestFolder folder_;
};

constexpr const char* kInvalid = kArchiveInvalidCode;

TEST_F(PreflightZipTest, FindsTheEndRecordThatFitsTheFileEnd) {
  const std::string hundred(100, 'c');
  // Both counts agree, which leaves the disk number as the one reason to refuse this record.
  EndFields inner_bad_disk{.this_disk = 1, .disk_entries = 1, .entries = 1};
  // A record fits when its comment ends exactly at the end of the file. The longest comment puts
  // the record 22 + 65535 = 65557 bytes before the end; one byte more is refused.
  run({
      {"plain record", end_record({}), 2, nullptr, nullptr},
      {"data before the record", std::string(5000, 'z') + end_record({}), 2, nullptr, nullptr},
      {"21 bytes", end_record({}).substr(1), std::nullopt, kInvalid, kNoEndMessage},
      {"empty file", "", std::nullopt, kInvalid, kNoEndMessage},
      {"comment of 100 bytes", end_record({.comment = hundred}), 2, nullptr, nullptr},
      {"stray byte after the comment", end_record({.comment = hundred}) + "x", std::nullopt,
       kInvalid, kNoEndMessage},
      {"comment length one short", end_record({.comment = hundred, .comment_length = 99}),
       std::nullopt, kInvalid, kNoEndMessage},
      {"longest comment", end_record({.comment = std::string(65535, 'c')}), 2, nullptr, nullptr},
      {"record beyond the search window", end_record({.comment = std::string(65535, 'c')}) + "x",
       std::nullopt, kInvalid, kNoEndMessage},
      // The last record that fits decides, even with a good one before it.
      {"comment ending in a record of another disk",
       end_record({.comment = end_record(inner_bad_disk)}), std::nullopt, kInvalid,
       kStructureMessage},
      {"a record closing the comment wins over the outer one",
       end_record({.comment = "x" + end_record({.disk_entries = 3, .entries = 3})}), 3, nullptr,
       nullptr},
  });
}

TEST_F(PreflightZipTest, RefusesStructuresOutsideTheLimits) {
  // Each limit is tested on both sides: 4098 entries pass and 4099 do not, 8388608 directory bytes
  // (8 * 1024 * 1024) pass and one more does not. The files hold just the record, so a stated
  // directory size is not compared with the bytes present. An offset of 0xFFFFFFFF is the ZIP64
  // marker, not a position.
  run({
      {"this disk", end_record({.this_disk = 1}), std::nullopt, kInvalid, kStructureMessage},
      {"directory disk", end_record({.directory_disk = 1}), std::nullopt, kInvalid,
       kStructureMessage},
      {"entries differ", end_record({.disk_entries = 3}), std::nullopt, kInvalid,
       kStructureMessage},
      {"4,098 entries", end_record({.disk_entries = 4098, .entries = 4098}), 4098, nullptr,
       nullptr},
      {"4,099 entries", end_record({.disk_entries = 4099, .entries = 4099}), std::nullopt, kInvalid,
       kStructureMessage},
      {"directory of 8 MiB", end_record({.directory_size = 8388608}), 2, nullptr, nullptr},
      {"directory past 8 MiB", end_record({.directory_size = 8388609}), std::nullopt, kInvalid,
       kStructureMessage},
      {"ZIP64 offset", end_record({.directory_offset = 0xFFFFFFFF}), std::nullopt, kInvalid,
       kStructureMessage},
      {"offset below the marker", end_record({.directory_offset = 0xFFFFFFFE}), 2, nullptr,
       nullptr},
  });
}

TEST_F(PreflightZipTest, ArchiveSizeLimitHoldsToTheByte) {
  for (const std::uint64_t size : {kMaxArchiveBytes, kMaxArchiveBytes + 1}) {
    SCOPED_TRACE(size);
    const auto path = folder_ / "large.vlmod";
    const std::string end = end_record({});
    write_file(path, "");
    // Leaves room for the 22-byte record, so appending it brings the file to exactly the wanted
    // size.
    std::filesystem::resize_file(path, size - end.size());  // sparse: costs no disk
    {
      // The inner scope closes the stream, so the record is flushed before the size is checked.
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << end;
    }
    ASSERT_EQ(std::filesystem::file_size(path), size);
    auto result = preflight_zip(open_for_reading(path).get());
    if (size == kMaxArchiveBytes) {
      ASSERT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, kOversizeCode);
      EXPECT_EQ(result.error().message, kArchiveTooLargeMessage);
    }
  }
}

TEST_F(PreflightZipTest, LeavesTheFileOffsetAndPassesFileErrorsThrough) {
  const auto path = folder_ / "archive.vlmod";
  write_file(path, end_record({}));
  auto fd = open_for_reading(path);
  ASSERT_TRUE(preflight_zip(fd.get()));
  // The descriptor started at 0, so a later reader still begins at the first byte.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);

  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // The descriptor is already open, so the fault hits a read made by preflight_zip itself. The
  // error must keep its own code instead of being reported as an invalid archive.
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::read);
  auto read_failed = preflight_zip(fd.get());
  ASSERT_FALSE(read_failed);
  EXPECT_EQ(read_failed.error().code, "io_error");
  faults.fail_call(1, EACCES, vorlane_model::fs::FsCall::stat);
  auto stat_failed = preflight_zip(fd.get());
  ASSERT_FALSE(stat_failed);
  EXPECT_EQ(stat_failed.error().code, "permission_denied");
}

}  // namespace
}  // namespace vorlane_modules::package
