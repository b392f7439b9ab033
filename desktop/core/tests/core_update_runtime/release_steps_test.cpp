/*
 * Drives the steps of an update against a loopback release server: the online check, the updater's
 * answer compared with the signed descriptor, the artefact download with its checks, the move into
 * the recovery cache, the free space figure and the clean-up at start. SetUp publishes one
 * release. The tests then swap single answers on the server, call the runtime directly or by
 * command, and compare error codes and messages. The recovery folder is the other witness: its
 * entries are counted or listed to show that a refused or dropped download leaves nothing behind.
 * The last test kills forked children midway and then makes a new runtime over the same folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core_command_fixture.hpp"
#include "receipt_fixture.hpp"
#include "release_server_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/atomic_write.hpp"
#include "vorlane_desktop/core_update_runtime/leftover_temporaries.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/copy_bytes.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

using core_updates::testing::expect_error;
using testing::read_text;
using vorlane_http::testing::ScriptedAnswer;
using vorlane_model::import::CancelToken;

// Compared as a whole, so a change of the runtime's wording has to be made here too.
constexpr const char* kUnconfigured = "В этой сборке не настроены ключи доверия обновлений Core";

// The runtime over a loopback channel that publishes 0.5.0 above the
// running 0.4.20.
class ReleaseStepsTest : public testing::CoreCommandTest {
 protected:
  void SetUp() override {
    CoreCommandTest::SetUp();
    use_settings(channel_.settings());
    // The archive is 200'007 bytes: 200'000 letters and the 7 of "archive". The 4096-byte pieces
    // and the stall after 1000 used below therefore fall well inside the body.
    release_ = channel_.publish("0.5.0", std::string(200'000, 'a') + "archive");
  }

  // Parsed anew at each call, so a test can change its copy, as the one without an updater does,
  // and leave the published release as it was.
  [[nodiscard]] core_updates::CoreReleaseDescriptor descriptor() const {
    return core_updates::parse_descriptor(release_.descriptor.dump()).value();
  }

  // Counts temporaries and cached artefacts alike, without descending into folders. The directory
  // iterator throws when the folder does not exist, so it has to be there before the first call.
  [[nodiscard]] std::size_t files_in_recovery() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(runtime_handle_->recovery_folder())) {
      ++count;
    }
    return count;
  }

  // Replaces what the server sends for the archive. The path is fixed to 0.5.0, the version that
  // SetUp publishes.
  void answer_artifact(ScriptedAnswer answer) {
    channel_.server().answer(std::string(testing::ReleaseServer::kChannel) + "0.5.0/core.tar.gz",
                             std::move(answer));
  }

  testing::ReleaseServer channel_;
  // What publishing 0.5.0 returned. The tests take the expected offer, the descriptor's text and
  // the archive's bytes from here.
  testing::PublishedRelease release_;
};

TEST_F(ReleaseStepsTest, CheckCoreUpdateNamesTheNewerReleaseOrNothing) {
  auto got = data("check_core_update", "null");
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":"0.5.0","t_service_ms":0.0})");

  channel_.publish("0.4.20", "same", true);
  got = data("check_core_update", "null");
  // A channel that has nothing above the running version is no error: the command resolves with
  // null data.
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");

  // A build without a channel or a key answers as one without a runtime.
  auto settings = channel_.settings();
  settings.public_key.clear();
  use_settings(settings);
  // Asked of the runtime itself, so the code and the message are seen as they are returned and not
  // through a command's JSON.
  expect_error(runtime_handle_->check_online().error(), "core_updater_unconfigured", kUnconfigured);
}

TEST_F(ReleaseStepsTest, TheUpdaterIsTheDescriptorsOwn) {
  const auto found = runtime_handle_->updater_for(descriptor());
  ASSERT_TRUE(found) << found.error();
  // With the endpoint document untouched, the offer comes back equal to the published one in all
  // that its comparison covers.
  EXPECT_EQ(found->offer, release_.offer);

  struct Row {
    const char* what;
    // Null leaves the offer as published, for the rows that are decided by the status alone.
    std::function<void(vorlane_updater::EndpointUpdate&)> change;
    int status;
    const char* code;
    const char* message;
  };
  // The rows with status 200 each alter one field and must all give the same mismatch. The url is
  // compared exactly, so one added slash is enough. The signature row swaps A for B and puts A for
  // anything else, so the character differs whatever it was before.
  const Row rows[] = {
      {"no update", nullptr, 204, "core_update_not_found", "Endpoint не предлагает этот Core"},
      {"an error", nullptr, 500, "core_check_failed", "Не удалось проверить Core update endpoint"},
      {"another version", [](auto& offer) { offer.version = "0.5.1"; }, 200,
       "core_metadata_mismatch", "Ответ updater расходится с подписанным descriptor"},
      {"a trailing slash", [](auto& offer) { offer.url += "/"; }, 200, "core_metadata_mismatch",
       "Ответ updater расходится с подписанным descriptor"},
      {"one signature character",
       [](auto& offer) { offer.signature[120] = offer.signature[120] == 'A' ? 'B' : 'A'; }, 200,
       "core_metadata_mismatch", "Ответ updater расходится с подписанным descriptor"},
  };
  const auto endpoint = std::string(testing::ReleaseServer::kChannel) + "0.5.0/endpoint.json";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A copy for each row, so that one row's change does not carry over into the next.
    auto offer = release_.offer;
    if (row.change) row.change(offer);
    channel_.server().answer(
        endpoint,
        {.status = row.status,
         .body = row.status == 200 ? vorlane_updater::endpoint_json(offer) : std::string()});
    expect_error(runtime_handle_->updater_for(descriptor()).error(), row.code, row.message);
  }

  auto bare = descriptor();
  bare.updater.reset();
  // Counted before the call to show that a descriptor without updater metadata is refused with no
  // request sent.
  const auto before = channel_.server().received().size();
  expect_error(runtime_handle_->updater_for(bare).error(), "core_updater_missing",
               "Нет updater metadata");
  EXPECT_EQ(channel_.server().received().size(), before);
}

TEST_F(ReleaseStepsTest, TheArtefactStreamsIntoAFileThatTheCacheTakes) {
  const auto update = runtime_handle_->updater_for(descriptor()).value();
  auto downloaded = runtime_handle_->download_update(update, descriptor().artifact, CancelToken());
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(downloaded->path().parent_path(), runtime_handle_->recovery_folder());
  // The last request received, so nothing else may be asked of the server between the download and
  // here.
  const auto received = channel_.server().received().back();
  EXPECT_EQ(received.path, std::string(testing::ReleaseServer::kChannel) + "0.5.0/core.tar.gz");
  const auto accept = std::find_if(received.headers.begin(), received.headers.end(),
                                   [](const auto& field) { return field.first == "Accept"; });
  ASSERT_NE(accept, received.headers.end());
  EXPECT_EQ(accept->second, "application/octet-stream");

  const auto cache =
      core_updates::artifact_path(runtime_handle_->recovery_folder(), descriptor().artifact);
  // The bytes already lie in this folder, but under the download's own name, and the cache finds
  // an artefact by the path that artifact_path gives.
  EXPECT_FALSE(
      core_updates::cached_artifact(runtime_handle_->recovery_folder(), descriptor().artifact));
  ASSERT_TRUE(downloaded->keep_as(cache));
  // After keep_as the handle names no file, so dropping it later cannot take the cached one away.
  EXPECT_TRUE(downloaded->path().empty());
  EXPECT_TRUE(
      core_updates::cached_artifact(runtime_handle_->recovery_folder(), descriptor().artifact));
  // One entry and not two: the download became the cached file and was not copied beside it.
  EXPECT_EQ(files_in_recovery(), 1U);
  {
    // Dropped without keep_as: the temporary file goes.
    auto again = runtime_handle_->download_update(update, descriptor().artifact, CancelToken());
    ASSERT_TRUE(again) << again.error();
    // The cached artefact and the new temporary.
    EXPECT_EQ(files_in_recovery(), 2U);
  }
  EXPECT_EQ(files_in_recovery(), 1U);
}

TEST_F(ReleaseStepsTest, ADownloadThatFailsACheckLeavesNoFile) {
  const auto update = runtime_handle_->updater_for(descriptor()).value();
  const std::string& bytes = release_.artifact;
  auto changed = bytes;
  // The length stays the same, so only the digest can tell this body from the right one.
  changed.back() = '!';
  struct Row {
    const char* what;
    ScriptedAnswer answer;
    const char* code;
    const char* message;
  };
  // Each row fails at another point. The changed body has the right size and the wrong digest. The
  // chunked one declares no length, so its extra byte shows only in the stream. The third declares
  // 200'008 bytes against the descriptor's 200'007 and is refused although it sends one. The
  // fourth sends 199'997 of the 200'007 it declares, so the transfer itself fails.
  const Row rows[] = {
      {"another artefact",
       {.body = changed},
       "core_artifact_mismatch",
       "Размер или SHA-256 Core не совпадает с descriptor"},
      {"a stream past its bytes",
       {.body = bytes + "x", .chunked = true, .piece_bytes = 4096},
       "core_file_oversize",
       "Файл Core превышает разрешённый размер"},
      {"a length above its bytes",
       {.body = "x", .declared_length = bytes.size() + 1},
       "core_file_oversize",
       "Файл Core превышает разрешённый размер"},
      {"a false length",
       {.body = bytes.substr(10), .declared_length = bytes.size()},
       "core_check_failed",
       "Не удалось загрузить файл обновления Основы"},
      {"not found", {.status = 404}, "core_check_failed", "Файл обновления Основы недоступен"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answer_artifact(row.answer);
    expect_error(
        runtime_handle_->download_update(update, descriptor().artifact, CancelToken()).error(),
        row.code, row.message);
    // Checked within the loop, so a file left by one row is not blamed on a later one.
    EXPECT_EQ(files_in_recovery(), 0U);
  }

  // The right bytes with another key's signature.
  answer_artifact({.body = bytes});
  testing::ReleaseServer other;
  auto forged = update;
  // Size and digest match the descriptor here, so only the signature check can refuse the file.
  forged.offer.signature = other.signature_text(bytes, "Vorlane 0.5.0");
  expect_error(
      runtime_handle_->download_update(forged, descriptor().artifact, CancelToken()).error(),
      "core_signature_invalid", "Подпись установочного файла Core не подтверждена");
  EXPECT_EQ(files_in_recovery(), 0U);
}

TEST_F(ReleaseStepsTest, AnArtefactFileIsCheckedWithoutReadingPastItsSize) {
  const auto artifact = descriptor().artifact;
  const auto file = runtime_handle_->recovery_folder() / "artifact";
  // Replaces the whole content, so a shorter text keeps no tail of a longer one. The stream is a
  // temporary that closes at the end of the statement, so the bytes are in the file before the
  // check opens it.
  const auto write = [&](const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };
  expect_error(core_updates::check_artifact_file(file, artifact).error(), "file_not_found");
  write(release_.artifact + "x");
  // One byte too many is told apart from other differences: 200'008 bytes are oversize, while the
  // 200'006 written next are a mismatch.
  expect_error(core_updates::check_artifact_file(file, artifact).error(), "core_file_oversize");
  write(release_.artifact.substr(1));
  expect_error(core_updates::check_artifact_file(file, artifact).error(), "core_artifact_mismatch");
  write(release_.artifact);
  EXPECT_TRUE(core_updates::check_artifact_file(file, artifact));
}

TEST_F(ReleaseStepsTest, TheFreeSpaceIsTheSmallerOfTheRecoveryFolderAndTheLayout) {
  auto settings = channel_.settings();
  const auto root = trust_.folder() / "layout";
  std::filesystem::create_directories(root / "versions");
  settings.install_root = root;
  // Answers 500 for the layout's root and 900 for any other path, so the smaller figure shows that
  // both were asked. The function holds root by reference, so the runtime may call it only while
  // this test's body runs.
  settings.free_space =
      [&](const std::filesystem::path& path) -> vorlane_model::error::Result<std::uint64_t> {
    return path == root ? 500 : 900;
  };
  use_settings(settings);
  EXPECT_EQ(runtime_handle_->free_space().value(), 500U);
  EXPECT_EQ(runtime_handle_->layout().value().root(), root);
}

// The names in the recovery folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator has no fixed order, and the lists are compared element by element.
  std::ranges::sort(names);
  return names;
}

// A download or a caching killed midway, each in a forked child: by
// SIGKILL at a named step (the seam stops the process) or from outside
// while the body stalls. The temporary it leaves (up to an artefact's
// size) goes when the next start makes its runtime; the folder's own
// files stay.
TEST_F(ReleaseStepsTest, WhatAKilledDownloadOrCachingLeftGoesAtTheNextStart) {
  // Fetched once before the forks, so a child asks the server for nothing but the archive.
  const auto update = runtime_handle_->updater_for(descriptor()).value();
  const auto folder = runtime_handle_->recovery_folder();
  const auto cache = core_updates::artifact_path(folder, descriptor().artifact);
  // Kept outside the recovery folder, so it does not count among the names found there.
  const auto source = trust_.folder() / "installed.tar.gz";
  std::ofstream(source, std::ios::binary) << release_.artifact;
  // The third name is the cache's own path. With "kept" as its content, it shows at the end
  // whether an interrupted caching replaced it.
  const std::vector<std::string> kept = {"RECOVERY.txt", "active.json", cache.filename().string()};
  for (const auto& name : kept) std::ofstream(folder / name) << "kept";
  // The result is dropped because the child is expected to die before there is one.
  const auto download = [&] {
    (void)runtime_handle_->download_update(update, descriptor().artifact, CancelToken());
  };
  // The callback is handed the target's descriptor and must give it back on success. A failed open
  // or copy returns the error instead.
  const auto caching = [&] {
    (void)atomic(cache,
                 [&](vorlane_model::fs::UniqueFd target)
                     -> vorlane_model::error::Result<vorlane_model::fs::UniqueFd> {
                   auto from = vorlane_model::fs::open_read(source);
                   if (!from) return std::unexpected(from.error());
                   VORLANE_TRY(vorlane_model::fs::copy_bytes(from->get(), target.get()));
                   return target;
                 });
  };
  struct Row {
    const char* what;
    std::function<void()> work;
    const char* step;  // none: killed from outside during a stalled body
  };
  // The steps lie before the rename and after the last byte, so between them the rows leave a
  // temporary that is partly written, complete but unchecked, or ready for its final name.
  const Row rows[] = {
      {"a download in its file", download, "durable_write.renaming"},
      {"a download received, before its checks", download, "core.download.received"},
      {"a download killed mid-body", download, nullptr},
      {"an artefact copied into the cache", caching, "durable_write.renaming"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Without a step the server pauses for two seconds in mid-body, which gives the parent time to
    // kill the child during the transfer.
    answer_artifact(row.step ? ScriptedAnswer{.body = release_.artifact}
                             : ScriptedAnswer{.body = release_.artifact,
                                              .stall_after = 1000,
                                              .stall = std::chrono::milliseconds(2000)});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Made in the child only, so the parent's own file work runs without the seam.
      vorlane_testing::FaultFileSystem faults;
      const vorlane_model::fs::ScopedFileSystem seam(faults);
      if (row.step) faults.stop_at_step(row.step);
      // Returning from the work means that nothing killed it. The child then leaves by _exit,
      // which runs no destructors and no test teardown on folders it shares with the parent, and
      // the parent's check for SIGKILL fails.
      row.work();
      ::_exit(0);
    }
    // Waits at most 200 times 10 ms, two seconds, for a fourth entry beside the three kept ones.
    // The kill is sent in either case, and the count below fails if no file had appeared.
    if (!row.step) {
      // Killed once the body has begun to reach its file.
      for (int wait = 0; wait < 200 && names_in(folder).size() == kept.size(); ++wait)
        ::usleep(10'000);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    // Waiting for the child's end before listing means that it can no longer change the folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto left = names_in(folder);
    ASSERT_EQ(left.size(), kept.size() + 1) << "nothing was left to remove";
    for (const auto& name : left) {
      if (std::ranges::find(kept, name) == kept.end()) {
        // Ties the names that the writers really use to the rule that recognises them.
        EXPECT_TRUE(is_leftover_temporary(name)) << name;
      }
    }

    // A new runtime over the same folder stands for the next start.
    use_settings(channel_.settings());
    auto expected = kept;
    // The kept names are listed in the order of writing, while names_in returns them sorted.
    std::ranges::sort(expected);
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(read_text(cache), "kept");
  }
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
