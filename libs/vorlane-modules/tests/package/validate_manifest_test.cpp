/*
 * Checks the rules on a manifest's file list, the walk that compares archive entries with that
 * list, and the digest helpers below both. The manifest rules run as a table: each row alters a
 * fresh valid manifest and names the expected refusal, and rows with two defects fix which rule
 * speaks first. The walk is tested on an archive opened directly. The digest tests feed a reader
 * from memory and then hash real files.
 */
#include "vorlane_modules/package/validate_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/package/verify_files.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"

namespace vorlane_modules::package {
namespace {

using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleKind;
using vorlane_module_contracts::manifest::ModuleManifestV1;

// Has the accepted form, 64 lower-case hexadecimal digits, but belongs to no content. That is
// enough because validate_manifest sees the manifest alone.
const std::string kDigest(64, 'e');

// Lists just the entry point, not executable and 10 bytes long. The "one file" row shows that this
// start is accepted, so a refusal in another row comes from that row's change.
ModuleManifestV1 ui_manifest() {
  auto manifest = testing::good_spec().manifest;
  manifest.files = {{"payload/panel.js", 10, kDigest, false}};
  return manifest;
}

// The entry point is the first of the `count` files, so numbered(4096) adds f1 to f4095. Without
// it a long list would break the entry point rule too.
std::vector<ModuleFile> numbered(std::size_t count) {
  std::vector<ModuleFile> files{{"payload/panel.js", 1, kDigest, false}};
  for (std::size_t i = 1; i < count; ++i) {
    files.push_back({"payload/f" + std::to_string(i), 1, kDigest, false});
  }
  return files;
}

struct Row {
  const char* name;
  std::function<void(ModuleManifestV1&)> change;
  const char* code = nullptr;  // none: accepted
  const char* message = nullptr;
};

TEST(ValidateManifestTest, EnforcesTheRulesInOrder) {
  constexpr std::uint64_t kGiB = 1073741824;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Row> rows = {
      {"one file", [](ModuleManifestV1&) {}},
      {"4,096 files", [](ModuleManifestV1& m) { m.files = numbered(4096); }},
      {"4,097 files", [](ModuleManifestV1& m) { m.files = numbered(4097); }, "module_oversize",
       "Недопустимое число файлов модуля"},
      {"no file", [](ModuleManifestV1& m) { m.files.clear(); }, "module_oversize",
       "Недопустимое число файлов модуля"},
      {"path rules first",
       [](ModuleManifestV1& m) {
         // The first entry also has a malformed digest, and the two names collide only when case
         // is ignored. Expecting the collision code shows that path rules come before digest
         // rules.
         m.files.push_back({"payload/A", 1, "bad", false});
         m.files.push_back({"payload/a", 1, kDigest, false});
       },
       "module_path_collision", "Коллизия имён файлов модуля"},
      {"entry point not listed", [](ModuleManifestV1& m) { m.entrypoint = "payload/x.js"; },
       "module_entrypoint_missing", "Entrypoint отсутствует в manifest"},
      {"executable UI entry point", [](ModuleManifestV1& m) { m.files[0].executable = true; },
       "module_executable_invalid", "Entrypoint имеет неверный executable-флаг"},
      {"worker entry point not executable",
       [](ModuleManifestV1& m) { m.kind = ModuleKind::worker; }, "module_executable_invalid",
       "Entrypoint имеет неверный executable-флаг"},
      {"executable worker entry point",
       [](ModuleManifestV1& m) {
         // The flag must follow the kind: a UI entry point may not be executable and a worker's
         // must be. Changing the kind alone is refused, changing both is accepted.
         m.kind = ModuleKind::worker;
         m.files[0].executable = true;
       }},
      {"payload of exactly 1 GiB",
       [](ModuleManifestV1& m) {
         // 1073741823 + 1 is exactly 1 GiB, so the limit on the sum is inclusive.
         m.files[0].bytes = kGiB - 1;
         m.files.push_back({"payload/b", 1, kDigest, false});
       }},
      {"one byte more",
       [](ModuleManifestV1& m) {
         // 1073741824 + 1 is one byte past the limit, though neither file alone exceeds it.
         m.files[0].bytes = kGiB;
         m.files.push_back({"payload/b", 1, kDigest, false});
       },
       "module_oversize", "Payload модуля слишком велик"},
      {"sum that overflows",
       [](ModuleManifestV1& m) {
         // In 64-bit unsigned arithmetic the sum of these two sizes would wrap round to kMax - 1.
         m.files[0].bytes = kMax;
         m.files.push_back({"payload/b", kMax, kDigest, false});
       },
       "module_oversize", "Payload модуля слишком велик"},
      {"size before the digest of the same file",
       [](ModuleManifestV1& m) {
         // With the 10 bytes of the first file the sum is 10 past 1 GiB, and the digest is
         // malformed too. The size is reported, so it is checked first.
         m.files.push_back({"payload/b", kGiB, "bad", false});
       },
       "module_oversize", "Payload модуля слишком велик"},
      {"upper-case digest", [](ModuleManifestV1& m) { m.files[0].sha256 = std::string(64, 'E'); },
       "module_hash_invalid", "Некорректный SHA-256 файла"},
      {"63 digits", [](ModuleManifestV1& m) { m.files[0].sha256.pop_back(); },
       "module_hash_invalid", "Некорректный SHA-256 файла"},
      {"65 digits", [](ModuleManifestV1& m) { m.files[0].sha256 += "0"; }, "module_hash_invalid",
       "Некорректный SHA-256 файла"},
      {"letter past f", [](ModuleManifestV1& m) { m.files[0].sha256[10] = 'g'; },
       "module_hash_invalid", "Некорректный SHA-256 файла"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, so that changes do not add up.
    auto manifest = ui_manifest();
    row.change(manifest);
    testing::expect_outcome(validate_manifest(manifest), row.code, row.message);
  }
}

TEST(VerifyFilesTest, RefusesANameMetTwiceWhileWalking) {
  vorlane_testing::TestFolder folder;
  auto spec = testing::good_spec();
  // Writes a second archive entry under the panel's name, with other content.
  spec.extra_entries.push_back({{"payload/panel.js"}, "again"});
  const auto path = folder.path() / "twice.vlmod";
  ASSERT_TRUE(vorlane_modules_testing::write_package(path, spec));
  auto file = vorlane_model::fs::open_read(path);
  ASSERT_TRUE(file);
  // Opening the archive here goes round the check for repeated records that verify_package makes,
  // so verify_files meets the repeat itself.
  auto archive = zip::ZipReader::open(std::move(*file));
  ASSERT_TRUE(archive);
  // As many files as entries, so only the walk can notice the repeat.
  std::vector<ModuleFile> files;
  for (const auto& payload : spec.payload)
    files.push_back(vorlane_modules_testing::listed_file(payload));
  // Not in the archive; it only evens the count. The list holds panel, style and this name, the
  // archive holds panel, style and the second panel beside its two metadata entries.
  files.push_back({"payload/never.js", 1, kDigest, false});
  auto result = verify_files(*archive, files);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "module_path_collision");
  EXPECT_EQ(result.error().message, "Повторяющийся файл ZIP");
}

TEST(DigestTest, StreamsUpToItsLimit) {
  // 200,000 bytes, more than three reads; the digest was computed apart.
  const std::string content(200000, 'q');
  // Makes a reader over `content` that keeps its position in the caller's variable, so that
  // variable must outlive the reader. Each call copies what fits in the buffer and moves the
  // position on; at 200,000 nothing is left and it returns 0, the end of the content.
  const auto reader = [&content](std::size_t& at) {
    return
        [&content, &at](std::span<std::byte> buffer) -> vorlane_model::error::Result<std::size_t> {
          const auto n = std::min(buffer.size(), content.size() - at);
          std::memcpy(buffer.data(), content.data() + at, n);
          at += n;
          return n;
        };
  };
  std::size_t at = 0;
  auto whole = digest(reader(at), content.size());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->bytes, content.size());
  EXPECT_EQ(whole->sha256, "e10c5bfaac1164b6f5290797df8a7fdb304370ff6c6e7768cfc8728dceb41c4e");
  // The first pass left the position at the end. Without this rewind the second digest would see
  // an empty stream, which is within its limit.
  at = 0;
  // The limit is 199,999 for 200,000 bytes: content one byte too long is refused, not cut off.
  auto over = digest(reader(at), content.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, "module_oversize");
  EXPECT_EQ(over.error().message, "Размер модуля превышен");
}

TEST(DigestTest, HashesAWholeFile) {
  vorlane_testing::TestFolder folder;
  const auto path = folder.path() / "abc";
  ASSERT_TRUE(vorlane_modules_testing::write_bytes(path, "abc"));
  auto hashed = hash_file(path);
  ASSERT_TRUE(hashed) << hashed.error();
  EXPECT_EQ(hashed->bytes, 3U);
  // The SHA-256 test vector of FIPS 180-2.
  EXPECT_EQ(hashed->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that cannot be opened comes back as an error with the file system's code, not as the
  // digest of nothing.
  auto missing = hash_file(folder.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "file_not_found");
}

}  // namespace
}  // namespace vorlane_modules::package
