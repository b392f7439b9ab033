/*
 * Checks how an MDX dictionary and its MDD and CSS companions are copied from a folder or a ZIP
 * archive into a workspace, fingerprinted and returned as a selection. The fixture lays out the
 * sources, calls prepare() and compares order, hashes, sizes, error codes and the number of files
 * staged. A test that stages more than once clears the staging folder in between, unless the
 * repeat itself is under test. Some tests install a fault file system to alter a source, close the
 * session or fail a call partway through. The last tests call the copy and name helpers directly,
 * without the fixture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "zip_fixture.hpp"

namespace vorlane_desktop::import_sources::mdx {
namespace {

namespace stdfs = std::filesystem;
using testing::LibzipEntry;
using vorlane_model::import::SourceFingerprint;
using Names = std::vector<std::string>;

// Contents whose SHA-256 values were computed with sha256sum when the test
// was written, not by the code under test.
const std::string kMdx = "mdx main";
const std::string kVolumeOne = "volume one";
const std::string kVolumeTwo = "volume two";
const std::string kStyle = "body{}";
// Each hash belongs to the exact bytes of its content constant; changing a content means computing
// its hash again with a separate tool.
constexpr const char* kMdxSha = "815ad7d485b4753eb08b14930dbc18961015a5948a1b82e28dbde30e8593585d";
constexpr const char* kVolumeOneSha =
    "ebb9f0998b83d5a284b2432e3b71d1ddfeb42395b95ccc718a0def5dc022f59a";
constexpr const char* kVolumeTwoSha =
    "86602115a891a0a472f883410d0db019c61ae3fc5ffecac21ed98de0076918ec";
constexpr const char* kStyleSha =
    "7c98040a541657584690ae2a1cc3b42a8b53b159cc60c5d3abbfecbaeac6c94a";
// 150,000 bytes of "abc…z" repeated: three 64 KiB reads.
constexpr const char* kBigSha = "9beb29aa8c4fa7797277f190bdf2b5b1869b51b2641e5e64f8cbb87437abf34f";
// 150,000 bytes make two full reads of 65,536 and a last one of 18,928. As 26 does not divide
// 65,536, the reads start at different letters, 'a', 'q' and 'g', so a repeated or swapped read
// would change the hash.
std::string big_content() {
  std::string out(150'000, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// Replaces existing content. The temporary stream closes at the end of the statement, so the bytes
// are written out before the next step runs.
void write_file(const stdfs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

Names names_of(const std::vector<stdfs::path>& paths) {
  Names names;
  for (const auto& path : paths) names.push_back(path.filename().string());
  return names;
}

class MdxStagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(source_);
    stdfs::create_directories(workspace());
  }
  [[nodiscard]] stdfs::path workspace() const { return folder_ / "workspace"; }
  [[nodiscard]] stdfs::path copy_of(const std::string& name) const {
    return workspace() / "mdx-input" / name;
  }
  // The staging folder is made once per workspace; a test staging twice
  // starts the second time without it.
  void fresh_workspace() const { stdfs::remove_all(workspace() / "mdx-input"); }
  // The one-byte default serves files whose presence or name matters but whose content is not
  // compared.
  stdfs::path put(const std::string& name, const std::string& bytes = "x") const {
    write_file(source_ / name, bytes);
    return source_ / name;
  }
  // Passing nullopt for the entry names selects a plain folder source: the companions are found
  // beside dict.mdx, and the attachments are added to them.
  auto from_folder(const std::vector<stdfs::path>& attachments = {}) {
    return prepare(source_ / "dict.mdx", attachments, std::nullopt, workspace(), closed_);
  }
  // Writes the archive, then passes its entry names in the same order as the entries. EXPECT is
  // used because the function returns a value.
  auto from_archive(const std::vector<LibzipEntry>& entries) {
    const auto archive = folder_ / "archive-0.zip";
    EXPECT_TRUE(testing::write_with_libzip(archive, entries));
    Names names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return prepare(archive, {}, names, workspace(), closed_);
  }
  // Puts the main file first and then the attachments in their staged order, so one list checks
  // both.
  static Names staged_names(const StagedMdx& staged) {
    std::vector<stdfs::path> paths{staged.selection.main};
    paths.insert(paths.end(), staged.selection.attachments.begin(),
                 staged.selection.attachments.end());
    return names_of(paths);
  }
  // A missing staging folder counts as 0, so a refusal before the folder is made and one just
  // after it look the same here.
  [[nodiscard]] std::size_t staged_count() const {
    const auto folder = workspace() / "mdx-input";
    if (!stdfs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(folder), {}));
  }

  // Must stay declared before source_, whose initializer uses it.
  vorlane_testing::TestFolder folder_;
  stdfs::path source_ = folder_ / "source";
  std::atomic<bool> closed_{false};
};

// Takes any result type with an error code and message, so it serves both prepare() and copy().
// The message is compared only when one is given.
void expect_error(const auto& outcome, const std::string& code, const std::string& message = {}) {
  ASSERT_FALSE(outcome) << "expected " << code;
  EXPECT_EQ(outcome.error().code, code) << outcome.error().message;
  if (!message.empty()) {
    EXPECT_EQ(outcome.error().message, message);
  }
}

constexpr const char* kSelection = "Выберите один MDX и связанные файлы MDD или CSS";
// This text and the next share the code source_changed: this one is for a file replaced or
// touched, the next for one that came out shorter.
constexpr const char* kChanged = "Исходный файл изменился при подготовке импорта";
constexpr const char* kSizeChanged = "Размер файла изменился при подготовке импорта";
constexpr const char* kLimit = "Превышен допустимый размер источника или ZIP";

TEST_F(MdxStagingTest, TheFolderGivesItsVolumesAndStyleInOrder) {
  put("dict.mdx", kMdx);
  put("Dict.MDD", big_content());
  put("dict.2.mdd", kVolumeTwo);
  put("dict.1.mdd", kVolumeOne);
  put("dict.css", kStyle);
  put("other.css");
  put("dict.txt");
  // A folder and a symbolic link with fitting volume names: the scan passes over both without an
  // error, as it does other.css and dict.txt.
  stdfs::create_directory(source_ / "dict.3.mdd");
  stdfs::create_symlink(source_ / "dict.1.mdd", source_ / "dict.4.mdd");
  auto staged = from_folder();
  ASSERT_TRUE(staged) << staged.error().message;
  const std::vector<SourceFingerprint> expected{
      {copy_of("dict.mdx"), kMdxSha, kMdx.size()},
      {copy_of("Dict.MDD"), kBigSha, 150'000},
      {copy_of("dict.1.mdd"), kVolumeOneSha, kVolumeOne.size()},
      {copy_of("dict.2.mdd"), kVolumeTwoSha, kVolumeTwo.size()},
      {copy_of("dict.css"), kStyleSha, kStyle.size()},
  };
  EXPECT_EQ(staged->fingerprints, expected);
  EXPECT_EQ(staged->selection.main, copy_of("dict.mdx"));
  EXPECT_EQ(names_of(staged->selection.attachments),
            (Names{"Dict.MDD", "dict.1.mdd", "dict.2.mdd", "dict.css"}));
  EXPECT_TRUE(staged->selection.scratch_dir.empty());
  EXPECT_EQ(staged->selection.archive_member, std::nullopt);
  std::ifstream copy(copy_of("Dict.MDD"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), big_content());
}

// Only entries directly in x/, the folder of the MDX, are taken; those in y/, in x/sub/ and at the
// top are left out. Here other.css is staged although its stem differs, while a folder scan skips
// such a file.
TEST_F(MdxStagingTest, AnArchiveGivesTheCompanionsOfTheMdxFolderOnly) {
  auto staged = from_archive({{"x/dict.1.mdd", kVolumeOne},
                              {"x/DICT.mdx", kMdx},
                              {"x/other.css", kStyle},
                              {"y/dict.css", "y"},
                              {"x/sub/dict.2.mdd", "sub"},
                              {"x/dict.mdd", big_content(), false},
                              {"x/dict.txt", "t"},
                              {"dict.2.mdd", "top"}});
  ASSERT_TRUE(staged) << staged.error().message;
  const std::vector<SourceFingerprint> expected{
      {copy_of("DICT.mdx"), kMdxSha, kMdx.size()},
      {copy_of("dict.mdd"), kBigSha, 150'000},
      {copy_of("dict.1.mdd"), kVolumeOneSha, kVolumeOne.size()},
      {copy_of("other.css"), kStyleSha, kStyle.size()},
  };
  EXPECT_EQ(staged->fingerprints, expected);
  EXPECT_EQ(staged_count(), 4u);
}

TEST_F(MdxStagingTest, ArchivesRefuseTwoMdxEntriesAndLinksBeforeCopying) {
  // The second MDX counts although it lies in another folder and has a capital extension.
  expect_error(from_archive({{"dict.mdx", kMdx}, {"dict.mdd"}, {"b/other.MDX"}}),
               "importer_selection_required", kSelection);
  EXPECT_EQ(staged_count(), 0u);
  fresh_workspace();
  expect_error(from_archive({{"dict.mdd"}, {"dict.css"}}), "importer_selection_required");
  fresh_workspace();
  // The last entry is a link whose text is its target. Its name fits volume 1, so the refusal
  // rests on its being a link.
  expect_error(from_archive({{"dict.mdx", kMdx}, {"dict.1.mdd", "/etc/passwd", true, {}, true}}),
               "importer_selection_required", kSelection);
}

TEST_F(MdxStagingTest, EachFileAndEachVolumeOnce) {
  put("dict.mdx", kMdx);
  const auto volume = put("dict.mdd", kVolumeOne);
  // The same file arrives three ways: from the scan, as an attachment and through a path with an
  // extra "." part. It must be staged once.
  auto once = from_folder({volume, source_ / "." / "dict.mdd"});
  ASSERT_TRUE(once) << once.error().message;
  EXPECT_EQ(staged_names(*once), (Names{"dict.mdx", "dict.mdd"}));

  fresh_workspace();
  // A name without a number already means volume 0, so dict.0.mdd clashes with dict.mdd.
  put("dict.0.mdd");
  expect_error(from_folder(), "mdx_duplicate_volume", "Выбрано несколько файлов одного тома MDD");

  fresh_workspace();
  // The two style names differ only in case, which is enough to count as a repeated name.
  expect_error(from_archive({{"x/dict.mdx"}, {"x/dict.css"}, {"x/DICT.css"}}), "mdx_duplicate_file",
               "У файлов MDX и его спутников повторяются имена");
}

// "x" is not a number, so the scan does not see dict.x.mdd as a volume. Named explicitly it is
// accepted, and sorts after the numbered volumes and before the style.
TEST_F(MdxStagingTest, AnOddVolumeNameComesOnlyAsAnAttachmentAfterTheVolumes) {
  put("dict.mdx", kMdx);
  put("dict.mdd");
  put("dict.1.mdd");
  put("dict.css");
  const auto odd = put("dict.x.mdd");
  auto scanned = from_folder();
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(staged_names(*scanned), (Names{"dict.mdx", "dict.mdd", "dict.1.mdd", "dict.css"}));
  fresh_workspace();
  auto attached = from_folder({odd});
  ASSERT_TRUE(attached) << attached.error().message;
  EXPECT_EQ(staged_names(*attached),
            (Names{"dict.mdx", "dict.mdd", "dict.1.mdd", "dict.x.mdd", "dict.css"}));
}

// A style sheet from another folder with another stem is accepted when attached by hand. A folder
// is skipped silently, but a text file fails the whole call.
TEST_F(MdxStagingTest, AFolderAttachmentIsPassedOverAndOtherFilesRefused) {
  put("dict.mdx", kMdx);
  stdfs::create_directory(folder_ / "resources");
  write_file(folder_ / "notes.txt", "n");
  write_file(folder_ / "extra.CSS", kStyle);
  auto staged = from_folder({folder_ / "resources", folder_ / "extra.CSS"});
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(staged_names(*staged), (Names{"dict.mdx", "extra.CSS"}));
  fresh_workspace();
  expect_error(from_folder({folder_ / "notes.txt"}), "importer_selection_required", kSelection);
  fresh_workspace();
  // An attached link is an error, whereas the folder scan merely passes over a link it finds.
  stdfs::create_symlink(folder_ / "extra.CSS", folder_ / "linked.css");
  expect_error(from_folder({folder_ / "linked.css"}), "unsafe_resource_path",
               "MDX и его спутники должны быть обычными файлами");
}

TEST_F(MdxStagingTest, StemsAndMainFilesThatCannotBeStaged) {
  // The byte 0xFF cannot occur in UTF-8, so this stem has no lower-cased form to match companions
  // against.
  const auto odd = put("\xff.mdx", kMdx);
  expect_error(prepare(odd, {}, std::nullopt, workspace(), closed_), "importer_selection_required",
               kSelection);
  fresh_workspace();
  expect_error(prepare("dict.mdx", {}, std::nullopt, workspace(), closed_),
               "importer_selection_required", kSelection);
  fresh_workspace();
  put("dict.mdx", kMdx);
  ASSERT_TRUE(from_folder());
  // The staging folder is made once: a second call on the workspace fails.
  auto again = from_folder();
  ASSERT_FALSE(again);
  // Leaves the exact code open and only demands that the failure is not put down to the user's
  // choice of files.
  EXPECT_NE(again.error().code, "importer_selection_required");
}

// A source changed at a point of the staging, and what that gives.
struct Change {
  const char* name;
  // Named point in the staging at which the fault file system runs the change: "opening" comes
  // before the source is opened, "opened" after it.
  const char* step;
  std::function<void(const stdfs::path& file, const stdfs::path& spare)> change;
  const char* code;
  const char* message;
};

// Each case alters dict.mdx at one named step and expects a given code and message, so a changed
// source is never staged as if it were whole.
TEST_F(MdxStagingTest, ASourceChangedWhileItIsStagedIsRefused) {
  const Change changes[] = {
      {"grows", "staging.mdx.opened",
       [](const stdfs::path& file, const stdfs::path&) {
         // The file grows from 8 to 100,008 bytes after it was opened; this is reported as a limit
         // error, while shrinking it to 3 bytes gives source_changed.
         std::ofstream(file, std::ios::binary | std::ios::app) << std::string(100'000, 'g');
       },
       "archive_limit", kLimit},
      {"shrinks", "staging.mdx.opened",
       [](const stdfs::path& file, const stdfs::path&) { stdfs::resize_file(file, 3); },
       "source_changed", kSizeChanged},
      {"swapped for a link before the open", "staging.mdx.opening",
       [](const stdfs::path& file, const stdfs::path& spare) {
         // The name must be freed first, because create_symlink fails on an existing path.
         stdfs::remove(file);
         stdfs::create_symlink(spare, file);
       },
       "unsafe_resource_path", "MDX и его спутники должны быть обычными файлами"},
      {"swapped for another file before the open", "staging.mdx.opening",
       [](const stdfs::path& file, const stdfs::path& spare) { stdfs::rename(spare, file); },
       "source_changed", kChanged},
      {"swapped for another file during the copy", "staging.mdx.opened",
       [](const stdfs::path& file, const stdfs::path& spare) { stdfs::rename(spare, file); },
       "source_changed", kChanged},
      {"touched during the copy", "staging.mdx.opened",
       [](const stdfs::path& file, const stdfs::path&) {
         // Content and size stay the same and only the times change. A fixed time far in the past
         // is sure to differ from that of a file just written, with no need to wait.
         const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       "source_changed", kChanged},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    fresh_workspace();
    // Without this, writing dict.mdx would go through the link and fill its target instead of
    // making a regular file.
    stdfs::remove(source_ / "dict.mdx");  // a link the case before left
    const auto main = put("dict.mdx", kMdx);
    const auto spare = folder_ / "spare.mdx";
    write_file(spare, "spare of the same size");
    // A new fault file system for each case drops the step action of the one before. The sources
    // are written before it is installed.
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.at_step(change.step, [&] { change.change(main, spare); });
    expect_error(from_folder(), change.code, change.message);
  }
}

TEST_F(MdxStagingTest, AtMostTwoHundredFiftySixFiles) {
  put("dict.mdx", kMdx);
  // 255 volumes and the MDX make exactly 256 files, the most that is accepted.
  for (int volume = 1; volume <= 255; ++volume) put("dict." + std::to_string(volume) + ".mdd");
  auto full = from_folder();
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->fingerprints.size(), 256u);
  // Volumes sort by number: sorted as text, dict.99.mdd would come last.
  EXPECT_EQ(full->fingerprints.back().path, copy_of("dict.255.mdd"));
  fresh_workspace();
  put("dict.256.mdd");
  expect_error(from_folder(), "archive_limit", kLimit);
  // The 256 files copied before the refusal are still there, so the caller has to clear the
  // staging folder.
  EXPECT_EQ(staged_count(), 256u);
}

// The flag is tried twice: set beforehand, when nothing may be staged, and set once a first file
// is copied, when the second may not be started.
TEST_F(MdxStagingTest, AClosedSessionStopsTheScanAndTheCopy) {
  put("dict.mdx", kMdx);
  put("dict.mdd", big_content());
  closed_ = true;
  expect_error(from_folder(), "module_session_closed", "Окно импорта закрыто");
  EXPECT_EQ(staged_count(), 0u);
  closed_ = false;
  fresh_workspace();
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.at_step("staging.mdx.copied", [&] { closed_ = true; });
  expect_error(from_folder(), "module_session_closed", "Окно импорта закрыто");
  EXPECT_EQ(staged_count(), 1u);
}

TEST_F(MdxStagingTest, EveryFailedFileCallIsReportedAndAFullDiskToo) {
  put("dict.mdx", kMdx);
  put("dict.mdd", big_content());
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  ASSERT_TRUE(from_folder());
  // The sources are the same in each round, so the count from one good run covers every call to be
  // failed.
  const std::size_t calls = faults.calls();
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    // The old fault has to go before the next is set, and the staging folder must be gone or the
    // call would fail for that reason instead.
    faults.clear_faults();
    fresh_workspace();
    faults.fail_call(nth, EIO);
    expect_error(from_folder(), "io_error");
  }
  faults.clear_faults();
  fresh_workspace();
  // dict.mdx takes 8 bytes and the first 64 KiB of dict.mdd brings the total to 65,544, so the
  // disk fills during the second piece.
  faults.fail_writes_after(70'000);
  expect_error(from_folder(), "disk_full");
}

TEST(MdxCopy, TheFlagIsReadBeforeEveryRead) {
  vorlane_testing::TestFolder folder;
  std::atomic<bool> closed{false};
  int reads = 0;
  // This reader never reports an end and sets the flag during its first call. If copy() did not
  // look at the flag again, a second read would follow and the count below would exceed 1.
  auto reader = [&](std::span<std::byte> buffer) -> vorlane_model::error::Result<std::size_t> {
    ++reads;
    closed = true;
    std::ranges::fill(buffer, std::byte{'a'});
    return buffer.size();
  };
  expect_error(copy(reader, folder / "out", 1 << 20, closed), "module_session_closed");
  EXPECT_EQ(reads, 1);
}

TEST(MdxNames, VolumesByLowerCasedStemAndNumber) {
  struct Case {
    const char* path;
    const char* stem;
    // Expected volume number: 0 for a name without one, nullopt for a file that is no volume of
    // this stem.
    std::optional<std::uint64_t> volume;
  };
  // The stems are given already lower-cased. 18446744073709551615 is the largest 64-bit value; one
  // more is refused and does not wrap round to 0, where it would clash with dict.mdd. The stem
  // must match whole, so dictionary.mdd is not a volume of dict.
  const Case cases[] = {
      {"/d/dict.mdd", "dict", 0},
      {"/d/Dict.MDD", "dict", 0},
      {"/d/dict.1.mdd", "dict", 1},
      {"/d/DICT.10.Mdd", "dict", 10},
      {"/d/dict.18446744073709551615.mdd", "dict", UINT64_MAX},
      {"/d/dict.18446744073709551616.mdd", "dict", std::nullopt},
      {"/d/dict.x.mdd", "dict", std::nullopt},
      {"/d/dict..mdd", "dict", std::nullopt},
      {"/d/dict.-1.mdd", "dict", std::nullopt},
      {"/d/dict.1.css", "dict", std::nullopt},
      {"/d/dictionary.mdd", "dict", std::nullopt},
      // Full Unicode rules: Cyrillic and Greek capitals, a final sigma.
      {"/d/СЛОВАРЬ.2.mdd", "словарь", 2},
      {"/d/ΛΕΞΙΣ.mdd", "λεξις", 0},
      {"/d/\xff.mdd", "\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(is_volume(c.path, c.stem), c.volume) << c.path;
}

TEST(MdxNames, ExtensionsIgnoreAsciiCaseOnly) {
  EXPECT_TRUE(has_extension("/d/a.MDX", "mdx"));
  EXPECT_TRUE(has_extension("a.b.Css", "css"));
  EXPECT_FALSE(has_extension("/d/mdx", "mdx"));
  // A leading dot begins a file name, not an extension, so ".mdx" has none.
  EXPECT_FALSE(has_extension("/d/.mdx", "mdx"));
  EXPECT_FALSE(has_extension("/d/a.mdxx", "mdx"));
  EXPECT_EQ(lower_case("ΑΣ"), "ας");
  // One capital becomes two code points, i and a combining dot (CC 87), so the lower-cased text
  // can be longer than the input.
  EXPECT_EQ(lower_case("İ"), "i\xcc\x87");
  // C0 80 is an overlong form that UTF-8 forbids; invalid text gives nullopt, not a partial
  // result.
  EXPECT_EQ(lower_case("\xc0\x80"), std::nullopt);
}

}  // namespace
}  // namespace vorlane_desktop::import_sources::mdx
