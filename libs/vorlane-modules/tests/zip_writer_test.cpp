#include "vorlane_modules/zip/zip_writer.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "zip_test_support.hpp"

namespace vorlane_modules::zip {
namespace {

using testing::libzip_entry;
using testing::open_zip;
using testing::read_entry;
using testing::write_zip;

struct LibzipArchive {
  explicit LibzipArchive(const std::filesystem::path& path)
      : archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error)) {}
  ~LibzipArchive() {
    if (archive != nullptr) zip_discard(archive);
  }
  int error = 0;
  zip_t* archive;
};

std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string repetitive(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "entry " + std::to_string(out.size()) + "\n";
  out.resize(size);
  return out;
}

struct Written {
  ZipEntryOptions options;
  std::string content;
};

const std::vector<Written>& sample() {
  static const std::vector<Written> entries = {
      {{.name = "module.json", .method = ZipMethod::stored}, R"({"a":1})"},
      {{.name = "payload/run", .method = ZipMethod::deflate, .mode = 0100755}, repetitive(300000)},
      {{.name = "payload/noise.bin", .method = ZipMethod::deflate}, noise(70000)},
      {{.name = "payload/stored.bin", .method = ZipMethod::stored}, noise(200000)},
      {{.name = "payload/empty", .method = ZipMethod::stored}, ""},
      {{.name = "payload/empty-deflated", .method = ZipMethod::deflate}, ""},
      {{.name = "payload/\xC3\xA9t\xC3\xA9.txt", .method = ZipMethod::stored, .mode = 0100600},
       "summer"},
  };
  return entries;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  // Writes the sample, each entry streamed in chunks of `step` bytes.
  std::filesystem::path write_sample(std::size_t step) {
    const auto path = folder_ / "sample.zip";
    auto fd = vorlane_model::fs::file_system().open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_TRUE(fd);
    ZipWriter writer(std::move(*fd));
    for (const auto& [options, content] : sample()) {
      EXPECT_TRUE(writer.begin(options));
      for (std::size_t at = 0; at < content.size(); at += step) {
        EXPECT_TRUE(writer.chunk(std::string_view(content).substr(at, step)));
      }
      EXPECT_TRUE(writer.finish());
    }
    EXPECT_TRUE(writer.close());
    return path;
  }

  vorlane_testing::TestFolder folder_;
};

TEST_F(ZipWriterTest, LibzipReadsWhatTheWriterStreamed) {
  const auto path = write_sample(4093);
  LibzipArchive archive(path);
  ASSERT_NE(archive.archive, nullptr) << archive.error;
  ASSERT_EQ(zip_get_num_entries(archive.archive, 0), static_cast<zip_int64_t>(sample().size()));
  for (std::size_t i = 0; i < sample().size(); ++i) {
    const auto& expected = sample()[i];
    SCOPED_TRACE(expected.options.name);
    auto entry = libzip_entry(archive.archive, i);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, expected.options.name);
    EXPECT_EQ(entry->content, expected.content);
    EXPECT_EQ(entry->method, static_cast<std::uint16_t>(expected.options.method));
    EXPECT_EQ(entry->system, ZIP_OPSYS_UNIX);
    EXPECT_EQ(entry->attributes >> 16, expected.options.mode);
  }
}

TEST_F(ZipWriterTest, OurReaderReadsItBack) {
  const auto path = write_sample(1);
  auto reader = open_zip(path);
  ASSERT_TRUE(reader) << zip_fault_name(reader.error().fault);
  ASSERT_EQ(reader->entries().size(), sample().size());
  for (std::size_t i = 0; i < sample().size(); ++i) {
    SCOPED_TRACE(sample()[i].options.name);
    EXPECT_EQ(reader->entries()[i].unix_mode(), sample()[i].options.mode);
    EXPECT_TRUE(reader->entries()[i].extra.empty());
    EXPECT_EQ(read_entry(*reader, i, 65536), sample()[i].content);
  }
}

// The archive's bytes do not depend on how the entries were cut into
// chunks, and stay those the writer made when this digest was recorded (that
// archive passed Info-ZIP's `unzip -t` and Python's zipfile CRC checks).
TEST_F(ZipWriterTest, WritesTheSameBytesHoweverTheEntriesAreChunked) {
  for (const std::size_t step : {1U, 63U, 64U, 4093U, 65536U, 1U << 20}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(vorlane_model::crypto::sha256_hex(testing::read_file(write_sample(step))),
              "3a2b5b16a9b00d186a815070efb785d19ccd6874504560170efee9b8de1078f7");
  }
}

TEST_F(ZipWriterTest, WritesZip64RecordsFromTheEntryCountOn) {
  for (const std::size_t count : {65534U, 65536U}) {
    SCOPED_TRACE(count);
    const auto path = folder_ / ("many" + std::to_string(count) + ".zip");
    std::vector<std::pair<ZipEntryOptions, std::string>> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      entries.push_back(
          {{.name = std::to_string(i), .method = ZipMethod::stored}, std::to_string(i % 10)});
    }
    ASSERT_TRUE(write_zip(path, entries));
    LibzipArchive archive(path);
    ASSERT_NE(archive.archive, nullptr) << archive.error;
    EXPECT_EQ(zip_get_num_entries(archive.archive, 0), static_cast<zip_int64_t>(count));
    auto last = libzip_entry(archive.archive, count - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, std::to_string(count - 1));
    EXPECT_EQ(last->content, std::to_string((count - 1) % 10));
    // Our strict reader takes the plain end record and refuses ZIP64.
    auto ours = open_zip(path);
    if (count < 65535) {
      ASSERT_TRUE(ours);
      EXPECT_EQ(ours->entries().size(), count);
    } else {
      EXPECT_EQ(ours.error().fault, ZipFault::unsupported_structure);
    }
  }
}

TEST_F(ZipWriterTest, EmptyArchiveIsJustTheEndRecord) {
  const auto path = folder_ / "empty.zip";
  ASSERT_TRUE(write_zip(path, {}));
  EXPECT_EQ(testing::read_file(path).size(), 22U);
  LibzipArchive archive(path);
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(zip_get_num_entries(archive.archive, 0), 0);
}

TEST_F(ZipWriterTest, RefusesCallsOutOfOrderAndNamesTooLong) {
  auto fd = vorlane_model::fs::file_system().open(folder_ / "order.zip", O_WRONLY | O_CREAT, 0644);
  ASSERT_TRUE(fd);
  ZipWriter writer(std::move(*fd));
  EXPECT_FALSE(writer.chunk("x"));
  EXPECT_FALSE(writer.begin({.name = std::string(65536, 'n')}));
  EXPECT_TRUE(writer.add({.name = std::string(65535, 'n')}, ""));
  EXPECT_FALSE(writer.finish());
  ASSERT_TRUE(writer.begin({.name = "a"}));
  EXPECT_FALSE(writer.begin({.name = "b"}));
  EXPECT_FALSE(writer.close());
  ASSERT_TRUE(writer.finish());
  EXPECT_TRUE(writer.close());
  EXPECT_FALSE(writer.close());
}

TEST_F(ZipWriterTest, FullDiskFailsTheWrite) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.fail_writes_after(1000);
  auto written = write_zip(folder_ / "full.zip",
                           {{{.name = "big", .method = ZipMethod::stored}, noise(200000)}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, "disk_full");
}

}  // namespace
}  // namespace vorlane_modules::zip
