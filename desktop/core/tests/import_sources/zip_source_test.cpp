#include "vorlane_desktop/import_sources/zip_source.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vorlane_desktop/import_sources/legal_names.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "zip_fixture.hpp"

namespace vorlane_desktop::import_sources {
namespace {

namespace stdfs = std::filesystem;
using testing::LibzipEntry;
using testing::RawEntry;

void write_file(const stdfs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> listing(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

struct ReadBack {
  std::string name;
  std::string content;
  std::uint16_t method = 0;
  std::uint16_t encryption = 0;
};

// The re-packed archive as libzip reads it.
std::vector<ReadBack> read_back(const stdfs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(archive, nullptr) << code;
  std::vector<ReadBack> out;
  if (archive == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(file, content.data(), content.size()),
              static_cast<zip_int64_t>(content.size()));
    zip_fclose(file);
    out.push_back({stat.name, content, stat.comp_method, stat.encryption_method});
  }
  zip_discard(archive);
  return out;
}

class ZipSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { stdfs::create_directories(workspace()); }
  [[nodiscard]] stdfs::path workspace() const { return folder_ / "workspace"; }
  [[nodiscard]] stdfs::path source() const { return folder_ / "source.zip"; }

  auto prepare(const std::optional<std::string>& password = std::nullopt, std::size_t index = 0) {
    return prepare_zip(source(), workspace(), index, password, closed_);
  }
  void expect_refused(const std::string& name, const std::string& code,
                      const std::string& message = {}) {
    auto refused = prepare();
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().code, code) << name << ": " << refused.error().message;
    if (!message.empty()) {
      EXPECT_EQ(refused.error().message, message) << name;
    }
    EXPECT_TRUE(listing(workspace()).empty()) << name;
  }

  vorlane_testing::TestFolder folder_;
  std::atomic<bool> closed_{false};
};

TEST_F(ZipSourceTest, RepacksFilesStoredWithSlashesAndWithoutFolders) {
  const std::string big(300'000, 'x');
  ASSERT_TRUE(testing::write_with_libzip(source(), {{"dict/", ""},
                                                    {"dict\\main.dsl", "#NAME \"x\"\n"},
                                                    {"big.bin", big},
                                                    {"plain.txt", "stored", false}}));
  auto prepared = prepare(std::nullopt, 3);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->path, workspace() / "archive-3.zip");
  EXPECT_EQ(prepared->names, (std::vector<std::string>{"dict/main.dsl", "big.bin", "plain.txt"}));
  const auto entries = read_back(prepared->path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "dict/main.dsl");
  EXPECT_EQ(entries[0].content, "#NAME \"x\"\n");
  EXPECT_EQ(entries[1].content, big);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.method, ZIP_CM_STORE) << entry.name;
    EXPECT_EQ(entry.encryption, ZIP_EM_NONE) << entry.name;
  }
  EXPECT_EQ(listing(workspace()), std::vector<std::string>{"archive-3.zip"});
  // The final name is never replaced.
  auto again = prepare(std::nullopt, 3);
  ASSERT_FALSE(again);
  EXPECT_EQ(listing(workspace()), std::vector<std::string>{"archive-3.zip"});
}

// The re-packed copy is made from the entries alone: these, made by libzip
// (a stored entry of many 64 KiB steps, a deflated one, a UTF-8 name, an
// empty file and a folder), always give the bytes of this digest (recorded
// when it was added; that copy passed Info-ZIP's `unzip -t`).
TEST_F(ZipSourceTest, TheRepackedCopyHasKnownBytes) {
  std::mt19937 random(26);
  std::string noise(300'000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  ASSERT_TRUE(testing::write_with_libzip(source(), {{"dict/", ""},
                                                    {"dict/main.dsl", "#NAME \"x\"\n"},
                                                    {"big.bin", noise, false},
                                                    {"deflated.bin", noise.substr(0, 70'000)},
                                                    {"\xC3\xA9t\xC3\xA9.txt", "summer", false},
                                                    {"empty", "", false}}));
  auto prepared = prepare();
  ASSERT_TRUE(prepared) << prepared.error();
  std::ifstream in(prepared->path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(vorlane_model::crypto::sha256_hex(bytes),
            "0e04608925313ff48fea561b399208e21bf6483c78b41726b1c2e4203ef3363c");
}

// Every refusal of the directory comes before anything is written.
TEST_F(ZipSourceTest, UnsafeNamesLinksAndPasswordsAreRefusedBeforeWriting) {
  const std::string unsafe = "ZIP содержит недопустимые имена или ссылки";
  struct Case {
    std::string name;
    LibzipEntry entry;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases{
      {"a leading slash", {"/etc/passwd", "x"}, "unsafe_archive_path", unsafe},
      {"a parent part", {"a/../../b.dsl", "x"}, "unsafe_archive_path", unsafe},
      {"a doubled slash", {"a//b.dsl", "x"}, "unsafe_archive_path", unsafe},
      {"a colon", {"a:b.dsl", "x"}, "unsafe_archive_path", unsafe},
      {"a control character", {"a\tb.dsl", "x"}, "unsafe_archive_path", unsafe},
      {"a backslash parent", {"..\\b.dsl", "x"}, "unsafe_archive_path", unsafe},
      {"a symbolic link",
       {"link", "/etc/passwd", false, std::nullopt, true},
       "unsafe_archive_path",
       unsafe},
      {"an encrypted entry",
       {"secret.dsl", "x", true, "pw"},
       "archive_password_required",
       "Введите пароль ZIP"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::write_with_libzip(source(), {{"fine.txt", "ok"}, c.entry})) << c.name;
    expect_refused(c.name, c.code, c.message);
  }
}

// An Info-ZIP Unicode Path extra field (0x7075): version 1, the CRC-32 of
// the stored name bytes, then the UTF-8 name.
std::string unicode_path(std::uint32_t name_crc, const std::string& name) {
  std::string field;
  testing::put16(field, 0x7075);
  testing::put16(field, static_cast<std::uint32_t>(5 + name.size()));
  field += '\x01';
  testing::put32(field, name_crc);
  return field + name;
}

// The names are written byte by byte, as no writer of ours would store them,
// and checked as stored: libzip alone would read 0x07 as CP437's U+2022, DEL
// as U+2302 and a NUL as a blank, and each would pass the name rules.
TEST_F(ZipSourceTest, StoredNameBytesAreCheckedBeforeDecoding) {
  const std::string unsafe = "ZIP содержит недопустимые имена или ссылки";
  // 0x4221A858 is the CRC-32 of the stored bytes "\x82.dsl".
  const std::string e_acute = "\xc3\xa9.dsl";
  struct Case {
    std::string name;
    RawEntry entry;
    std::optional<std::vector<std::string>> repacked;  // none: refused as unsafe
  };
  const std::vector<Case> cases{
      {"a bell byte", {"dict/evil\x07.dsl", 0, 1, false, "x"}, std::nullopt},
      {"a DEL byte", {"dict/evil\x7f.dsl", 0, 1, false, "x"}, std::nullopt},
      {"a NUL byte", {std::string("evil.dsl\0.txt", 13), 0, 1, false, "x"}, std::nullopt},
      {"a NUL as the last byte", {std::string("evil.dsl\0", 9), 0, 1, false, "x"}, std::nullopt},
      {"a blank", {"my dict.dsl", 0, 1, false, "x"}, std::vector<std::string>{"my dict.dsl"}},
      {"an unflagged CP437 letter",
       {"\x82.dsl", 0, 1, false, "x"},
       std::vector<std::string>{e_acute}},
      {"a Unicode Path name",
       {"\x82.dsl", 0, 1, false, "x", false, unicode_path(0x4221A858, "\xc3\xa8.dsl")},
       std::vector<std::string>{"\xc3\xa8.dsl"}},
      {"a Unicode Path name with a NUL",
       {"\x82.dsl", 0, 1, false, "x", false,
        unicode_path(0x4221A858, std::string("a.dsl\0.txt", 11))},
       std::nullopt},
      {"a control byte under a Unicode Path name",
       {"\x07.dsl", 0, 1, false, "x", false, unicode_path(0x3B2797BA, "a.dsl")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(source(), testing::raw_zip({{"fine.txt", 0, 2, false, "ok"}, c.entry}));
    if (!c.repacked) {
      expect_refused(c.name, "unsafe_archive_path", unsafe);
      continue;
    }
    auto prepared = prepare();
    ASSERT_TRUE(prepared) << c.name << ": " << prepared.error();
    std::vector<std::string> expected{"fine.txt"};
    expected.insert(expected.end(), c.repacked->begin(), c.repacked->end());
    EXPECT_EQ(prepared->names, expected) << c.name;
    stdfs::remove(prepared->path);
  }
}

// libzip opens an archive with bytes after its end record (padding a
// download or a tool left behind); the stored names must be read from the
// same record, not refused for the bytes after it.
TEST_F(ZipSourceTest, BytesAfterTheEndRecordStillImport) {
  write_file(source(), testing::raw_zip({{"fine.dsl", 0, 2, false, "ok"}}) + "trailing bytes");
  auto prepared = prepare();
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->names, std::vector<std::string>{"fine.dsl"});
  stdfs::remove(prepared->path);
  write_file(source(),
             testing::raw_zip({{"dict/evil\x07.dsl", 0, 1, false, "x"}}) + "trailing bytes");
  expect_refused("a bell byte before trailing bytes", "unsafe_archive_path",
                 "ZIP содержит недопустимые имена или ссылки");
}

TEST_F(ZipSourceTest, ThePasswordOpensAesEntriesAndAWrongOneIsNamed) {
  ASSERT_TRUE(testing::write_with_libzip(
      source(), {{"secret.dsl", std::string(70'000, 's'), true, "correct horse"}}));
  auto wrong = prepare("battery");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, "archive_password_invalid");
  EXPECT_EQ(wrong.error().message, "Неверный пароль ZIP");
  EXPECT_TRUE(listing(workspace()).empty());
  auto right = prepare("correct horse");
  ASSERT_TRUE(right) << right.error();
  const auto entries = read_back(right->path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, std::string(70'000, 's'));
  EXPECT_EQ(entries[0].encryption, ZIP_EM_NONE);
}

// 2,000 times 524 is 1,048,000: a 1,048,576-byte entry needs 525 bytes.
TEST_F(ZipSourceTest, DeclaredSizesAreLimitedBeforeAnyDataIsRead) {
  const std::string limit = "Превышен допустимый размер источника или ZIP";
  write_file(source(), testing::raw_zip({{"bomb.dsl", 524, 1'048'576}}));
  expect_refused("ratio above 2,000", "archive_limit", limit);
  // Within the ratio the directory passes; the fake data then fails to read.
  write_file(source(), testing::raw_zip({{"bomb.dsl", 525, 1'048'576}}));
  expect_refused("ratio of 2,000 or less", "invalid_archive");
  // An empty entry compressed to nothing passes.
  write_file(source(), testing::raw_zip({{"empty.dsl", 0, 0}}));
  auto empty = prepare();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->names, std::vector<std::string>{"empty.dsl"});
}

// Entries pointing at the same data each pass the ratio; their compressed
// sizes together may not claim more than the file holds. Two entries that
// re-pack under one name are refused like any other unsafe name.
TEST_F(ZipSourceTest, OverlappingDataAndRepeatedNamesAreRefusedBeforeWriting) {
  const std::string unsafe = "ZIP содержит недопустимые имена или ссылки";
  write_file(source(), testing::raw_zip({{"a.dsl", 525, 1'048'576},
                                         {"b.dsl", 525, 1'048'576, true},
                                         {"c.dsl", 525, 1'048'576, true}}));
  expect_refused("overlapping data", "archive_limit",
                 "Превышен допустимый размер источника или ZIP");
  write_file(source(), testing::raw_zip({{"a.dsl", 1, 1}, {"a.dsl", 1, 1}}));
  expect_refused("one name twice", "unsafe_archive_path", unsafe);
  ASSERT_TRUE(testing::write_with_libzip(source(), {{"dir\\a.dsl", "x"}, {"dir/a.dsl", "y"}}));
  expect_refused("one name once backslashes are slashes", "unsafe_archive_path", unsafe);
  // A folder entry is never re-packed, so it names nothing twice.
  ASSERT_TRUE(
      testing::write_with_libzip(source(), {{"dir/", ""}, {"dir\\", ""}, {"dir/a.dsl", "x"}}));
  auto folders = prepare();
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_EQ(folders->names, std::vector<std::string>{"dir/a.dsl"});
}

// The bytes an entry yields are counted against its declared size: libzip
// 1.7.3 yields a deflated entry's bytes past a declared size that is too
// small and ends one declared too large at the end of its data, both without
// an error, and reports a stored one's mismatch only as an inconsistency.
TEST_F(ZipSourceTest, EntriesYieldingMoreOrLessThanDeclaredAreRefused) {
  const std::string data(500, 'd');
  const auto size = static_cast<std::uint32_t>(data.size());
  const std::string more = "Превышен допустимый размер источника или ZIP";
  const std::string less = "Размер файла ZIP не совпал с каталогом";
  struct Case {
    std::string name;
    bool deflated;
    std::uint32_t declared;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases{
      {"stored, more than declared", false, size - 1, "archive_limit", more},
      {"stored, less than declared", false, size + 1, "invalid_archive", less},
      {"deflated, more than declared", true, size - 1, "archive_limit", more},
      {"deflated, less than declared", true, size + 1, "invalid_archive", less},
  };
  for (const auto& c : cases) {
    write_file(source(), testing::raw_zip({{"a.dsl", 0, c.declared, false, data, c.deflated}}));
    expect_refused(c.name, c.code, c.message);
  }
  for (const bool deflated : {false, true}) {
    write_file(source(), testing::raw_zip({{"a.dsl", 0, size, false, data, deflated}}));
    auto exact = prepare();
    ASSERT_TRUE(exact) << deflated << ": " << exact.error();
    EXPECT_EQ(read_back(exact->path).at(0).content, data);
    stdfs::remove(exact->path);
  }
}

TEST_F(ZipSourceTest, AtMostOneHundredThousandEntries) {
  std::vector<LibzipEntry> entries;
  for (int i = 0; i < 100'000; ++i) entries.push_back({"e" + std::to_string(i), "", false});
  ASSERT_TRUE(testing::write_with_libzip(source(), entries));
  auto exactly = prepare();
  ASSERT_TRUE(exactly) << exactly.error();
  EXPECT_EQ(exactly->names.size(), 100'000u);
  stdfs::remove(exactly->path);
  entries.push_back({"one-more", "", false});
  ASSERT_TRUE(testing::write_with_libzip(source(), entries));
  expect_refused("100,001 entries", "archive_limit");
}

TEST_F(ZipSourceTest, AClosedSessionStopsTheCopy) {
  ASSERT_TRUE(testing::write_with_libzip(source(), {{"a.dsl", "x"}}));
  closed_ = true;
  expect_refused("closed", "module_session_closed", "Окно импорта закрыто");
}

// A failure at any file call leaves nothing in the workspace: neither the
// temporary copy nor a half-made archive under the final name.
TEST_F(ZipSourceTest, EachFailedCallLeavesTheWorkspaceEmpty) {
  ASSERT_TRUE(testing::write_with_libzip(source(),
                                         {{"a.dsl", std::string(200'000, 'a')}, {"b.bin", "bb"}}));
  vorlane_testing::FaultFileSystem faults;
  std::size_t calls = 0;
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    ASSERT_TRUE(prepare());
    calls = faults.calls();
  }
  ASSERT_GT(calls, 5u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    stdfs::remove_all(workspace());
    stdfs::create_directories(workspace());
    vorlane_testing::FaultFileSystem failing;
    failing.fail_call(nth, EIO);
    vorlane_model::fs::ScopedFileSystem installed(failing);
    auto outcome = prepare();
    if (outcome) {
      EXPECT_EQ(listing(workspace()), std::vector<std::string>{"archive-0.zip"}) << nth;
    } else {
      EXPECT_TRUE(listing(workspace()).empty()) << nth << ": " << outcome.error();
    }
  }
}

// Archives made by other tools, so the reader is not only checked against
// libzip's own writer: 7-Zip writes AES-256 as AE-2, which stores the CRC as 0
// and relies on the authentication code; Info-ZIP writes the traditional
// encryption.
class OtherToolZipTest : public ZipSourceTest {
 protected:
  void SetUp() override {
    ZipSourceTest::SetUp();
    stdfs::create_directories(inputs());
    std::mt19937 random(7);
    big_.resize(300'000);
    for (char& byte : big_) byte = static_cast<char>('a' + random() % 16);
    write_file(inputs() / "big.dsl", big_);
    write_file(inputs() / "small.txt", "short");
  }
  [[nodiscard]] stdfs::path inputs() const { return folder_ / "inputs"; }

  // Runs `tool` in the inputs folder on big.dsl and small.txt; false when the
  // tool is not installed.
  bool make_with(const std::string& tool, const std::string& arguments) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return false;
    const std::string command = "cd '" + inputs().string() + "' && " + tool + " " + arguments +
                                " '" + source().string() + "' big.dsl small.txt >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return true;
  }
  void expect_originals(const PreparedZip& prepared, const std::string& name) {
    EXPECT_EQ(prepared.names, (std::vector<std::string>{"big.dsl", "small.txt"})) << name;
    const auto entries = read_back(prepared.path);
    ASSERT_EQ(entries.size(), 2u) << name;
    EXPECT_EQ(entries[0].content, big_) << name;
    EXPECT_EQ(entries[1].content, "short") << name;
  }

  std::string big_;
};

struct ToolCase {
  std::string name;
  std::string tool;
  std::string arguments;
};

const std::vector<ToolCase>& tool_cases() {
  static const std::vector<ToolCase> cases{
      {"7-Zip AES-256 deflated", "7z", "a -tzip -mem=AES256 -mx5 -p'correct horse'"},
      {"7-Zip AES-256 stored", "7z", "a -tzip -mem=AES256 -mx0 -p'correct horse'"},
      {"Info-ZIP traditional deflated", "zip", "-q -P 'correct horse'"},
      {"Info-ZIP traditional stored", "zip", "-q -0 -P 'correct horse'"},
  };
  return cases;
}

TEST_F(OtherToolZipTest, TheRightPasswordRepacksTheOriginalsAndAWrongOneIsNamed) {
  for (const auto& c : tool_cases()) {
    stdfs::remove(source());
    if (!make_with(c.tool, c.arguments)) GTEST_SKIP() << c.tool << " is not installed";
    auto wrong = prepare("battery staple");
    ASSERT_FALSE(wrong) << c.name;
    EXPECT_EQ(wrong.error().code, "archive_password_invalid") << c.name;
    EXPECT_TRUE(listing(workspace()).empty()) << c.name;
    auto right = prepare("correct horse");
    ASSERT_TRUE(right) << c.name << ": " << right.error();
    expect_originals(*right, c.name);
    stdfs::remove(right->path);
  }
}

// An AE-2 entry's data and its authentication code are still checked: a
// changed byte of either is refused as undecryptable data.
TEST_F(OtherToolZipTest, AChangedAe2EntryIsRefused) {
  for (const auto& c : std::vector<ToolCase>(tool_cases().begin(), tool_cases().begin() + 2)) {
    stdfs::remove(source());
    if (!make_with(c.tool, c.arguments)) GTEST_SKIP() << c.tool << " is not installed";
    std::ifstream in(source(), std::ios::binary);
    const std::string original(std::istreambuf_iterator<char>(in), {});
    auto field = [&](std::size_t at, std::size_t width) {
      std::size_t value = 0;
      for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::size_t>(static_cast<unsigned char>(original[at + i])) << (8 * i);
      return value;
    };
    // big.dsl comes first: its data follows the local header, 16 bytes of salt
    // and 2 of password check; its last 10 bytes are the authentication code.
    const std::size_t data = 30 + field(26, 2) + field(28, 2);
    const std::size_t compressed = field(18, 4);
    ASSERT_GT(compressed, 1'000u) << c.name;
    for (const std::size_t at : {data + 18 + 500, data + compressed - 3}) {
      std::string changed = original;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      write_file(source(), changed);
      auto refused = prepare("correct horse");
      if (refused) {
        ADD_FAILURE() << c.name << " at " << at << " was re-packed";
        stdfs::remove(refused->path);
        continue;
      }
      EXPECT_EQ(refused.error().code, "archive_password_invalid") << c.name << " at " << at;
      EXPECT_TRUE(listing(workspace()).empty()) << c.name;
    }
  }
}

TEST(ZipNames, EntryNameRule) {
  struct Case {
    std::string name;
    bool legal;
  };
  const std::vector<Case> cases{
      {"a.dsl", true},     {"dict/a.dsl", true}, {"dict\\a.dsl", true}, {"dict/", true},
      {"слово.dsl", true}, {"", false},          {"/", false},          {"/a", false},
      {"a//b", false},     {".", false},         {"a/./b", false},      {"a/..", false},
      {"a*b", false},      {"a|b", false},       {"a?b", false},        {"a<b>", false},
      {"a\x7f", false},    {"a\xc2\x85", false}, {"\xff\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(legal_zip_name(c.name), c.legal) << c.name;
}

class SourceFileTest : public ::testing::Test {
 protected:
  vorlane_testing::TestFolder folder_;
  std::atomic<bool> closed_{false};
};

TEST_F(SourceFileTest, IsZipByExtensionOrSignature) {
  write_file(folder_ / "archive.bin", std::string("PK\x03\x04rest", 8));
  write_file(folder_ / "empty.zip", "");
  write_file(folder_ / "UPPER.ZIP", "not really");
  write_file(folder_ / "plain.dsl", "#NAME");
  write_file(folder_ / "end.bin", std::string("PK\x05\x06", 4));
  write_file(folder_ / "short.bin", "PK");
  stdfs::create_directories(folder_ / "folder.zip");
  struct Case {
    std::string name;
    bool zip;
  };
  for (const Case& c : std::vector<Case>{{"archive.bin", true},
                                         {"empty.zip", true},
                                         {"UPPER.ZIP", true},
                                         {"plain.dsl", false},
                                         {"end.bin", true},
                                         {"short.bin", false},
                                         {"folder.zip", false}}) {
    auto answer = is_zip(folder_ / c.name);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, c.zip) << c.name;
  }
  ASSERT_EQ(mkfifo((folder_ / "pipe.zip").c_str(), 0600), 0);
  stdfs::create_symlink(folder_ / "archive.bin", folder_ / "link.zip");
  for (const char* name : {"pipe.zip", "link.zip"}) {
    auto refused = is_zip(folder_ / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().code, "invalid_source");
    EXPECT_EQ(refused.error().message, "Выберите обычный файл или каталог");
  }
}

TEST_F(SourceFileTest, PinsByHardLinkOrElseByCopy) {
  stdfs::create_directories(folder_ / "workspace");
  write_file(folder_ / "dict.mdd", std::string(200'000, 'm'));
  auto linked = pin_archive_file(folder_ / "dict.mdd", folder_ / "workspace", closed_);
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(stdfs::hard_link_count(*linked), 2u);
  // Taken names are not replaced.
  auto taken = pin_archive_file(folder_ / "dict.mdd", folder_ / "workspace", closed_);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, "io_error");
  stdfs::remove(*linked);
  // Where the file system refuses the link (another volume), a copy.
  vorlane_testing::FaultFileSystem faults;
  faults.fail_call(1, EXDEV, vorlane_model::fs::FsCall::link);
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    auto copied = pin_archive_file(folder_ / "dict.mdd", folder_ / "workspace", closed_);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(stdfs::hard_link_count(*copied), 1u);
    EXPECT_EQ(stdfs::file_size(*copied), 200'000u);
  }
  EXPECT_GE(faults.calls(vorlane_model::fs::FsCall::fsync), 1u);
  auto nameless = pin_archive_file(folder_.path() / "", folder_ / "workspace", closed_);
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().message, "Нет имени файла");
  closed_ = true;
  auto closed = pin_archive_file(folder_ / "dict.mdd", folder_ / "workspace", closed_);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, "module_session_closed");
}

}  // namespace
}  // namespace vorlane_desktop::import_sources
