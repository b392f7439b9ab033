#include "vorlane_host/profile/receipt_limit.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "profile_fixture.hpp"
#include "vorlane_host/profile/backup.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

namespace stdfs = std::filesystem;
using profile_test::capabilities;
using profile_test::write_file;
using vorlane_model::json::Value;

// A catalog whose jobs pin many module builds with as little text as a job
// can have: the most module references per catalog byte.
void pin_many_modules(const stdfs::path& folder) {
  auto catalog = vorlane_storage::catalog::Catalog::open(folder);
  ASSERT_TRUE(catalog);
  for (int i = 0; i < 300; ++i) {
    const std::string id = "j" + std::to_string(i);
    Value ref{{"id", "a.b" + std::to_string(i)},
              {"version", "0.0.0"},
              {"target", ""},
              {"archive_sha256", ""}};
    ASSERT_TRUE(catalog->save_job(
        id, Value{{"job_id", id},
                  {"import_binding", {{"binding_kind", "module"}, {"module_ref", ref}}}}));
  }
}

// The receipt the writer makes for a folder, each member at its widest: the
// largest byte count, the longest time, and names that are all escapes.
ProfileBackupReceipt widest_receipt(const stdfs::path& folder) {
  ProfileBackupReceipt receipt;
  receipt.backup_id = vorlane_model::id::new_uuid_v4_text();
  receipt.created_unix_seconds = std::to_string(std::numeric_limits<std::uint64_t>::max());
  receipt.core_version = capabilities().core_version.text();
  receipt.library_schema = receipt.user_schema = std::numeric_limits<std::uint32_t>::max();
  EXPECT_TRUE(collect_files(folder, folder, receipt.files));
  for (auto& file : receipt.files) file.bytes = std::numeric_limits<std::uint64_t>::max();
  receipt.packages = package_refs(folder / "packages").value();
  receipt.modules = module_refs(folder / "library.sqlite").value();
  EXPECT_EQ(receipt.modules.size(), 300u);
  return receipt;
}

TEST(ReceiptLimitTest, HoldsTheWidestReceiptTheWriterMakesForAFolder) {
  vorlane_testing::TestFolder folder;
  pin_many_modules(folder.path());
  // Package folders named by control characters, each written as "\u0001".
  const std::string escaped(200, '\x01');
  for (char last : {'a', 'b', 'c'}) {
    write_file(folder / ("packages/" + escaped + last + "/" + escaped + "/content.sqlite"), "");
  }
  // A path as long as the system takes, of the longest names.
  const std::string longest(255, 'n');
  stdfs::path deep = folder / "staging";
  while (deep.native().size() + 2 * 256 < PATH_MAX) deep /= longest;
  write_file(deep / longest, "x");
  for (int i = 0; i < 1000; ++i) write_file(folder / "staging" / std::to_string(i), "");

  auto limit = receipt_size_limit(folder.path());
  ASSERT_TRUE(limit) << limit.error();
  const std::string text = receipt_text(widest_receipt(folder.path()));
  EXPECT_LE(text.size(), *limit);
  // The bound follows the folder: it stays within a small factor of what
  // the writer makes, nowhere near a fixed ceiling.
  EXPECT_LT(*limit, 8 * text.size() + 64 * 1024 + 8 * stdfs::file_size(folder / "library.sqlite"));
}

TEST(ReceiptLimitTest, ReadsUpToTheBoundAndRefusesOneByteMore) {
  vorlane_testing::TestFolder folder;
  profile_test::make_profile(folder / "profile");
  auto backup = backup_locked(folder / "profile", capabilities(), {});
  ASSERT_TRUE(backup) << backup.error();
  const stdfs::path receipt_file = backup->folder / "backup.json";
  const std::string text = profile_test::read_file(receipt_file);
  const std::size_t limit = receipt_size_limit(backup->folder).value();
  ASSERT_LT(text.size(), limit);
  for (std::size_t size : {limit, limit + 1}) {
    // White space after the receipt is allowed; only its length matters.
    stdfs::remove(receipt_file);
    write_file(receipt_file, text + std::string(size - text.size(), ' '));
    ASSERT_EQ(receipt_size_limit(backup->folder).value(), limit);
    auto read = read_backup_receipt(backup->folder);
    if (size == limit) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, backup->receipt);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().code, "invalid_data");
    }
  }
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
