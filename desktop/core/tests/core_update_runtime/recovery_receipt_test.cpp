/*
 * Checks the recovery receipt's JSON form and how it is kept on disk. The first tests pass the
 * fixture's hand-written text through parse_receipt and receipt_text, so reader and writer are
 * held to a fixed string and not merely to each other. The ReceiptFileTest cases then take
 * receipts through write_receipt and read_receipt in a test folder, covering absence, size limits
 * and failed file system calls. Since sample_receipt parses that same text and aborts when it is
 * refused, a broken reader ends the whole test program instead of failing one case.
 */
#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "receipt_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/atomic_write.hpp"
#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

using testing::receipt_json;
using testing::sample_receipt;
namespace stdfs = std::filesystem;
using testing::read_text;

// Goes around write_receipt, so a test can place text on disk that the writer would refuse or
// never produce.
void write_text(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The reader against text written by hand, values checked one by one, and
// the writer's text against the same hand-written string.
TEST(RecoveryReceiptTest, ReadsAHandWrittenReceiptAndWritesTheSameText) {
  const std::string text = receipt_json();
  auto receipt = parse_receipt(text);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->id, "0b7e4c1d-2f3a-4b5c-9d6e-7f8091a2b3c4");
  EXPECT_EQ(receipt->state, ReceiptState::awaiting_boot);
  EXPECT_EQ(receipt->plan.next_version, "0.5.0");
  EXPECT_EQ(receipt->plan.registry_revision, 7u);
  ASSERT_EQ(receipt->plan.module_set.size(), 1u);
  EXPECT_EQ(receipt->plan.module_set.begin()->second.target, "any");
  EXPECT_EQ(receipt->next.bytes, "{}");
  EXPECT_EQ(receipt->next.signature, "sig");
  // The length is given because the first byte is zero; built from the bare literal, the string
  // would end there and be empty.
  EXPECT_EQ(receipt->previous.bytes, std::string("\0\xff", 2));
  EXPECT_EQ(receipt->previous.signature, "");
  auto backup = receipt->backup.to_path();
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, stdfs::path("/data/profile.backups/b1"));
  EXPECT_EQ(receipt->backup_receipt.files.at(0).bytes, 12u);
  EXPECT_EQ(receipt->backup_receipt.modules.at(0).version.text(), "1.1.0");
  EXPECT_EQ(receipt->error, std::nullopt);
  EXPECT_EQ(receipt_text(*receipt), text);
}

TEST(RecoveryReceiptTest, ReadsEveryState) {
  // Listed in the numeric order of ReceiptState, because the loop compares each position with the
  // enum's value. Inserting or moving an enumerator means changing this list too.
  const char* states[] = {
      "prepared",      "installing", "profile_close_failed",       "install_failed",
      "awaiting_boot", "booting",    "interrupted_or_rolled_back", "healthy",
      "cancelled"};
  int index = 0;
  for (const char* state : states) {
    auto receipt = parse_receipt(receipt_json(state));
    ASSERT_TRUE(receipt) << state;
    EXPECT_EQ(static_cast<int>(receipt->state), index++) << state;
    // The index was already raised by the line above, so it counts from one here: 1 and 2 are
    // prepared and installing, 5 and 6 are awaiting_boot and booting. Those four are the open
    // states; the two failures and the three final ones are not.
    EXPECT_EQ(is_open(receipt->state), index <= 2 || index == 5 || index == 6) << state;
    EXPECT_EQ(receipt_text(*receipt), receipt_json(state));
  }
}

// Another writer's forms: keys in another order, an extra key, `error`
// left out, the positional array; what is written back is the one form.
TEST(RecoveryReceiptTest, ReadsOtherFormsAndWritesTheOneForm) {
  const RecoveryReceipt expected = sample_receipt();
  auto value = vorlane_model::json::to_value(expected);
  value.erase("error");
  // An unknown key has to be skipped by the reader, and it is gone from the text written back.
  value["later"] = {1, 2};
  // to_value sorts the keys by byte, so "backup" now comes first.
  auto reordered = parse_receipt(value.dump());
  ASSERT_TRUE(reordered) << reordered.error();
  EXPECT_EQ(*reordered, expected);
  // The erased error returns as an explicit null, since the hand-written text carries
  // "error":null.
  EXPECT_EQ(receipt_text(*reordered), receipt_json());

  // The array form has no keys, so a value's position alone says which field it is. The values are
  // picked by name in the receipt's own order, because walking the object would give them sorted
  // by key.
  const auto object = vorlane_model::json::to_value(expected);
  vorlane_model::json::Value array = vorlane_model::json::Value::array();
  for (const char* key :
       {"id", "state", "plan", "next", "previous", "backup", "backup_receipt", "error"})
    array.push_back(object.at(key));
  // White space on both sides of the value is accepted, unlike a second value after it.
  auto positional = parse_receipt("\n " + array.dump() + " \t\n");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(*positional, expected);

  auto with_error = parse_receipt(receipt_json("booting", R"("Сбой")"));
  ASSERT_TRUE(with_error);
  EXPECT_EQ(with_error->error, "Сбой");
}

TEST(RecoveryReceiptTest, RefusesWhatIsNotOneWholeReceipt) {
  const std::string good = receipt_json();
  // Drops one top-level key from an otherwise good receipt, so the refusal can come from nothing
  // but that missing field. The key error is not among the rows because a receipt without it is
  // valid.
  auto without = [&](const std::string& key) {
    auto value = vorlane_model::json::to_value(sample_receipt());
    value.erase(key);
    return value.dump();
  };
  struct Row {
    std::string name;
    std::string text;
    std::string message;  // the JSON reader's
  };
  // good.substr(1) cuts the opening brace, so a row can put its own first key in front and make
  // that key appear twice. The replaced text "[123,125]" is 9 characters long and is the next
  // descriptor's bytes. An empty message matches any text, so that row checks the refusal but not
  // its wording.
  const Row rows[] = {
      {"no id", without("id"), "missing field `id`"},
      {"no state", without("state"), "missing field `state`"},
      {"no plan", without("plan"), "missing field `plan`"},
      {"no next", without("next"), "missing field `next`"},
      {"no previous", without("previous"), "missing field `previous`"},
      {"no backup", without("backup"), "missing field `backup`"},
      {"no backup receipt", without("backup_receipt"), "missing field `backup_receipt`"},
      {"state twice", R"({"state":"booting",)" + good.substr(1), "duplicate field `state`"},
      {"error twice", R"({"error":null,)" + good.substr(1), "duplicate field `error`"},
      {"unknown state", receipt_json("finished"), "unknown variant `finished`"},
      {"byte above 255", std::string(good).replace(good.find("[123,125]"), 9, "[123,256]"),
       "invalid value"},
      {"byte as text", std::string(good).replace(good.find("[123,125]"), 9, R"(["{"])"),
       "invalid type"},
      {"a second value", good + " {}", ""},
      {"a string", R"("receipt")", "invalid type"},
  };
  for (const Row& row : rows) {
    // Read twice on purpose: the plain JSON reader shows which rule refused the text, while
    // parse_receipt must turn each of these refusals into the same invalid_data code.
    auto read = vorlane_model::json::from_text<RecoveryReceipt>(row.text);
    ASSERT_FALSE(read) << row.name;
    EXPECT_THAT(read.error().message, ::testing::HasSubstr(row.message)) << row.name;
    auto parsed = parse_receipt(row.text);
    ASSERT_FALSE(parsed) << row.name;
    EXPECT_EQ(parsed.error().code, "invalid_data") << row.name;
  }
}

class ReceiptFileTest : public ::testing::Test {
 protected:
  [[nodiscard]] stdfs::path active() const { return folder_.path() / "active.json"; }

  vorlane_testing::TestFolder folder_;
};

// Absence is a success holding no value, which lets a caller tell "nothing pending" from a receipt
// that cannot be read.
TEST_F(ReceiptFileTest, NoFileIsNoReceipt) {
  auto read = read_receipt(folder_.path());
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->has_value());
  auto missing_folder = read_receipt(folder_.path() / "absent");
  ASSERT_TRUE(missing_folder);
  EXPECT_FALSE(missing_folder->has_value());
}

TEST_F(ReceiptFileTest, WritesAndReadsTheReceipt) {
  ASSERT_TRUE(write_receipt(folder_.path(), sample_receipt()));
  EXPECT_EQ(read_text(active()), receipt_json());
  auto read = read_receipt(folder_.path());
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, sample_receipt());
  // Counts the folder's entries, so a temporary file left behind by the write would make it two.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder_.path()), {}), 1)
      << "nothing but active.json is left";
}

// A damaged file must not pass for a missing one, or a pending update would be silently forgotten.
TEST_F(ReceiptFileTest, BadJsonIsTheJsonError) {
  write_text(active(), "{");
  auto read = read_receipt(folder_.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, "invalid_data");
}

// White space after the value fills the file up to the limit exactly.
TEST_F(ReceiptFileTest, ReadsSixteenMebibytesAndRefusesOneByteMore) {
  const std::string text = receipt_json();
  write_text(active(), text + std::string(kMaxReceiptBytes - text.size(), ' '));
  auto read = read_receipt(folder_.path());
  ASSERT_TRUE(read && read->has_value());
  write_text(active(), text + std::string(kMaxReceiptBytes + 1 - text.size(), ' '));
  auto refused = read_receipt(folder_.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "core_file_oversize");
  EXPECT_EQ(refused.error().message, "Файл Core превышает разрешённый размер");
}

// The largest receipt this program writes: both descriptors at their limit
// of 1 MiB and both signatures at 4,096 bytes, every byte 255.
TEST_F(ReceiptFileTest, TheLargestReceiptWrittenReadsBack) {
  RecoveryReceipt receipt = sample_receipt();
  // A byte of 255 takes four characters in the array, three digits and a comma. Two descriptors of
  // 1,048,576 bytes and two signatures of 4,096 come to about 8.4 million characters, roughly half
  // of the 16,777,216 allowed.
  receipt.next = {std::string(1024 * 1024, '\xff'), std::string(4096, '\xff')};
  receipt.previous = receipt.next;
  ASSERT_TRUE(write_receipt(folder_.path(), receipt));
  EXPECT_LT(stdfs::file_size(active()), kMaxReceiptBytes);
  auto read = read_receipt(folder_.path());
  ASSERT_TRUE(read && read->has_value()) << (read ? "" : read.error().code);
  EXPECT_EQ(**read, receipt);
}

// The writer refuses what its reader would: a receipt of exactly 16 MiB is
// written and read back, one byte more is refused before anything is
// written, and the receipt before it stays.
TEST_F(ReceiptFileTest, WritesOnlyWhatTheReaderTakes) {
  const RecoveryReceipt before = sample_receipt("prepared");
  ASSERT_TRUE(write_receipt(folder_.path(), before));
  const std::string old_text = read_text(active());
  RecoveryReceipt large = sample_receipt("booting");
  // An empty error is written as two quotes, not as null, so the padding is measured with the
  // quotes already counted. Measured with null, which is two characters longer, the file would end
  // two bytes short of the limit. The filler x needs no escape, so each one adds exactly one byte.
  large.error = "";
  const std::size_t padding = kMaxReceiptBytes - receipt_text(large).size();
  struct Row {
    std::size_t error_bytes;
    bool written;
  };
  for (const Row& row : {Row{padding, true}, Row{padding + 1, false}}) {
    SCOPED_TRACE(row.error_bytes);
    large.error = std::string(row.error_bytes, 'x');
    auto written = write_receipt(folder_.path(), large);
    ASSERT_EQ(written.has_value(), row.written);
    auto read = read_receipt(folder_.path());
    ASSERT_TRUE(read && read->has_value()) << (read ? "" : read.error().code);
    if (row.written) {
      EXPECT_EQ(stdfs::file_size(active()), kMaxReceiptBytes);
      EXPECT_EQ(**read, large);
      // Puts the small receipt back, because the next row expects old_text to be what the refused
      // write leaves in place.
      ASSERT_TRUE(write_receipt(folder_.path(), before));
      continue;
    }
    EXPECT_EQ(written.error().code, "core_file_oversize");
    EXPECT_EQ(written.error().message, "Файл Core превышает разрешённый размер");
    EXPECT_EQ(read_text(active()), old_text);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(folder_.path()), {}), 1);
  }
}

// A bare file name has no parent folder, and the write is refused rather than landing in the
// working directory.
TEST_F(ReceiptFileTest, APathWithoutAFolderIsRefused) {
  auto written = atomic("active.json", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, "core_path_invalid");
  EXPECT_EQ(written.error().message, "Нет каталога receipt");
  EXPECT_FALSE(stdfs::exists("active.json"));
}

// Every call of the write failed in turn: the old receipt or the new one is
// there whole, and a success always means the new one.
TEST_F(ReceiptFileTest, FailingEachCallInTurnKeepsAWholeReceipt) {
  const RecoveryReceipt old_receipt = sample_receipt("prepared");
  const RecoveryReceipt new_receipt = sample_receipt("installing");
  vorlane_testing::FaultFileSystem faults;
  // From here to the end of the test, file system calls go through faults, including those of the
  // reads.
  vorlane_model::fs::ScopedFileSystem installed(faults);
  ASSERT_TRUE(write_receipt(folder_.path(), old_receipt));
  // Forgets the calls of the first write, so that the count below covers exactly one replacement
  // of an existing receipt.
  faults.clear_records();
  ASSERT_TRUE(write_receipt(folder_.path(), new_receipt));
  const std::size_t count = faults.calls();
  // Guards the loop: if the writer stopped going through the replaced file system, the count would
  // drop and the loop would prove little or nothing.
  ASSERT_GE(count, 6u);
  for (std::size_t nth = 1; nth <= count; ++nth) {
    const std::string label = "call #" + std::to_string(nth);
    // Starts each round from the old receipt, since the round before may have left the new one.
    ASSERT_TRUE(write_receipt(folder_.path(), old_receipt)) << label;
    faults.fail_call(nth, EIO);
    auto written = write_receipt(folder_.path(), new_receipt);
    // Cleared before reading, so a fault that is still waiting cannot hit read_receipt.
    faults.clear_faults();
    // The total runs across rounds and grows by one in each. A smaller number means the chosen
    // call was never reached and the round tested nothing.
    EXPECT_EQ(faults.injected_failures(), nth) << label;
    auto read = read_receipt(folder_.path());
    ASSERT_TRUE(read && read->has_value()) << label;
    const bool is_new = **read == new_receipt;
    EXPECT_TRUE(is_new || **read == old_receipt) << label;
    if (written) {
      EXPECT_TRUE(is_new) << label;
    } else if (written.error().code == "core_receipt_write_failed") {
      EXPECT_EQ(written.error().message, "Не удалось сохранить журнал обновления Core") << label;
    } else {
      // Only the last flush of the folder, after the rename, passes its own error.
      EXPECT_EQ(written.error().code, "io_error") << label;
      EXPECT_TRUE(is_new) << label;
    }
    // Holds after failures too: whichever call fails, no temporary file may stay beside
    // active.json.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(folder_.path()), {}), 1) << label;
  }
}

TEST_F(ReceiptFileTest, AFailedRenameLeavesTheOldBytes) {
  ASSERT_TRUE(write_receipt(folder_.path(), sample_receipt("prepared")));
  const std::string before = read_text(active());
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // Counts renames alone, so the new text is already written out when the failure comes and the
  // old file has yet to be replaced.
  faults.fail_call(1, EXDEV, vorlane_model::fs::FsCall::rename);
  auto written = write_receipt(folder_.path(), sample_receipt("installing"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, "core_receipt_write_failed");
  EXPECT_EQ(read_text(active()), before);
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
