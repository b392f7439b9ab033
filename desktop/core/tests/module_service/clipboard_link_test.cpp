// The clipboard and link sources of an import panel: a scripted clipboard, a
// panel session, one active DSL importer and a loopback server for links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../command_harness.hpp"
#include "../recording_spawner.hpp"
#include "vorlane_desktop/import_sources/clipboard.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/serve_call.hpp"
#include "vorlane_desktop/module_service/source_download.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::testing {
namespace {

using module_service::ModuleUiService;
using vorlane_model::error::Result;
namespace manifest = vorlane_module_contracts::manifest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test talks to the service as the panel would, by named host methods on an open session. It
// then compares the reply with the candidate kept in the session's clipboard slot. framework_ is
// the scripted clipboard, and folder_ holds the files that are "copied".
class ClipboardLinkTest : public CommandTest {
 protected:
  void SetUp() override {
    open_library();
    // The panel has a user interface and may import jobs, but declares no formats itself; these
    // come from the importer below.
    vorlane_module_runtime_testing::WorkerPackage panel{.module_id = "org.test.panel", .ui = true};
    panel.permissions = {"jobs.import"};
    auto panel_ref = modules_.install(panel);
    ASSERT_TRUE(panel_ref) << panel_ref.error();
    // The importer adds "dsl" as the one format extension, so a test can tell files taken by a
    // format from those taken by the zip rule.
    auto importer = modules_.cache(
        {.module_id = "org.fmt.dsl",
         .source_filters = {{.label = "DSL", .extensions = {"dsl"}, .primary = true}}});
    ASSERT_TRUE(importer) << importer.error();
    ASSERT_TRUE(modules_.activate({*panel_ref, *importer}));
    auto assets = module_assets::ModuleAssetServer::start();
    ASSERT_TRUE(assets) << assets.error();
    ui_ = std::make_shared<ModuleUiService>(
        modules_.manager(), service_,
        std::shared_ptr<module_assets::ModuleAssetServer>(std::move(*assets)),
        "http://127.0.0.1:9/");
    // The service keeps a plain pointer, so framework_ must stay alive as long as the service may
    // use it.
    ui_->set_framework(&framework_);
    auto grant = ui_->open_ui(*panel_ref, false, nullptr);
    ASSERT_TRUE(grant) << grant.error();
    // The session is opened and then reported ready with the panel's id and version before any
    // test calls a host method on it.
    ASSERT_TRUE(ui_->ready(grant->session, "org.test.panel", "1.0.0", nullptr));
    session_ = grant->session;
  }
  // Drops this reference to the service while the other members it works with, such as modules_,
  // are still alive.
  void TearDown() override { ui_.reset(); }

  // The reply's data of a host method that takes none.
  json::Value called(const std::string& method) {
    auto value = module_service::serve_call(
        *ui_, session_, "1", method,
        *json::parse_value(R"({"request":{"api_version":1,"data":null}})"), spawner_);
    EXPECT_TRUE(value) << value.error();
    // A failed call gives a string, which is neither null nor an object, so it cannot pass for
    // "nothing offered" or for an offer.
    return value ? (*value)["data"] : json::Value("<error>");
  }
  // The reply's data for what the clipboard now holds.
  json::Value offered(Result<app::ClipboardContent> content) {
    // The clipboard must be filled before the call, since the service reads it while answering.
    framework_.put_on_clipboard(std::move(content));
    return called("clipboard_import_candidate");
  }
  // What the session's slot holds.
  std::optional<module_service::ClipboardCandidate> stored() {
    auto session = ui_->session(session_).value();
    // The slot is copied under its mutex, so the caller can inspect the result after the lock is
    // gone.
    std::lock_guard lock(session->clipboard_mutex);
    return session->clipboard;
  }
  // The default content "x" has no zip signature, so such a file counts by its extension alone.
  fs::path file(const std::string& name, const std::string& bytes = "x") {
    const fs::path path = folder_.path() / "copied" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static app::ClipboardContent text(std::string copied) { return {{}, std::move(copied)}; }
  static std::string digest_of(const std::vector<fs::path>& paths) {
    std::string joined;
    // A NUL after each path keeps the boundaries in the digest: "a" and "b" give different bytes
    // from the single path "ab". A POSIX path cannot contain a NUL itself.
    for (const auto& path : paths) joined.append(path.native()).push_back('\0');
    return vorlane_model::crypto::sha256_hex(joined);
  }
  // The whole object is compared, so a missing or additional field in the reply fails the test
  // too.
  static json::Value offer(std::size_t count, const std::string& name, const std::string& id) {
    return {{"count", count}, {"file_name", name}, {"id", id}};
  }

  vorlane_module_runtime_testing::WorkerModuleRoot modules_;
  std::shared_ptr<ModuleUiService> ui_;
  std::string session_;
  RecordingSpawner spawner_;
};

TEST_F(ClipboardLinkTest, LinksAreOfferedByTheirLastSegment) {
  // The offered name is the percent-decoded last segment, while the id is the digest of the link
  // as written, still encoded. The blanks and the newline added around it below must not enter
  // either.
  const std::string link = "https://example.org/d/%D1%81%D0%BB%D0%BE%D0%B2%D0%B0%D1%80%D1%8C.dsl";
  EXPECT_EQ(offered(text("  " + link + "\n")),
            offer(1, "словарь.dsl", vorlane_model::crypto::sha256_hex(link)));
  auto candidate = stored();
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->candidate_id, vorlane_model::crypto::sha256_hex(link));
  ASSERT_TRUE(candidate->input->is_link());
  EXPECT_EQ(candidate->input->link->href(), link);
  // The parser's form enters the digest: the host written in capitals too.
  EXPECT_EQ(offered(text("https://EXAMPLE.org/x.ZIP")),
            offer(1, "x.ZIP", vorlane_model::crypto::sha256_hex("https://example.org/x.ZIP")));

  // Between them the rows vary the scheme, user info, last segment, extension and length. In one,
  // %3A decodes to a colon in the file name. The last link has 16,385 characters: 20 before the
  // run of letters, 16,361 letters and 4 for ".zip".
  const Result<app::ClipboardContent> nothing[] = {
      std::unexpected(app::clipboard_unavailable()),
      text(""),
      text("   \n"),
      text("ftp://example.org/x.zip"),
      text("https://user@example.org/x.zip"),
      text("https://:secret@example.org/x.zip"),
      text("https://example.org/dir/"),
      text("https://example.org/a%3Ab.zip"),
      text("https://example.org/notes.txt"),
      text("file://elsewhere/x.zip"),
      text("https://example.org/" + std::string(16'385 - 24, 'a') + ".zip"),
  };
  for (const auto& content : nothing) {
    // Cut to 40 characters so that the very long link does not flood the failure output.
    SCOPED_TRACE(content ? content->text.substr(0, 40) : "unavailable");
    // A good link is offered first to fill the slot; without it, an empty slot afterwards would
    // prove nothing about the refused content.
    ASSERT_TRUE(offered(text("https://example.org/first.zip")).is_object());
    EXPECT_TRUE(offered(content).is_null());
    EXPECT_FALSE(stored()) << "every offer empties the slot first";
  }
}

TEST_F(ClipboardLinkTest, CopiedFilesCountWhatAFormatOrTheZipRuleTakes) {
  // The capital extension checks that formats match without regard to case.
  const fs::path dsl = file("dict.DSL");
  const fs::path folder = folder_.path() / "copied" / "folder.zip";
  fs::create_directories(folder);
  const fs::path zip = file("pack.zip");
  // The name has no accepted extension, so just the leading bytes PK 03 04 can make this file
  // count. The explicit length takes all 8 bytes.
  const fs::path signed_zip = file("data.bin", std::string("PK\x03\x04rest", 8));
  const fs::path other = file("notes.txt");
  fs::create_symlink(dsl, folder_.path() / "copied" / "link.dsl");
  const fs::path link = folder_.path() / "copied" / "link.dsl";

  const std::vector<fs::path> three = {dsl, folder, zip};
  // The folder is not counted despite its .zip name, which leaves 2 of the 3 paths, and the first
  // one that counts gives the name. The stored candidate still keeps all three paths.
  EXPECT_EQ(offered(app::ClipboardContent{three, ""}), offer(2, "dict.DSL", digest_of(three)));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->input->files, three);
  // Every path enters the digest, the refused folder too.
  const std::vector<fs::path> two = {dsl, zip};
  EXPECT_EQ(offered(app::ClipboardContent{two, ""}), offer(2, "dict.DSL", digest_of(two)));
  EXPECT_NE(digest_of(two), digest_of(three));

  // Four paths are refused: a plain text file, a symbolic link to an accepted file, a relative
  // path and a missing file. The name offered is therefore that of the fifth path.
  const std::vector<fs::path> mixed = {other, link, "relative/x.dsl", folder_.path() / "gone.dsl",
                                       signed_zip};
  EXPECT_EQ(offered(app::ClipboardContent{mixed, ""}), offer(1, "data.bin", digest_of(mixed)));
  EXPECT_TRUE(offered(app::ClipboardContent{{other, link, folder}, ""}).is_null());

  // A copied path as text is one file.
  EXPECT_EQ(offered(text(" " + dsl.string() + "\n")), offer(1, "dict.DSL", digest_of({dsl})));
  EXPECT_EQ(offered(text("file://" + zip.string())), offer(1, "pack.zip", digest_of({zip})));

  // Repeated paths are counted each time, so 256 copies of one file give a count of 256. One more
  // path and the whole offer is refused, not shortened, and the slot is left empty.
  std::vector<fs::path> many(256, zip);
  EXPECT_EQ(offered(app::ClipboardContent{many, ""}), offer(256, "pack.zip", digest_of(many)));
  many.push_back(zip);
  EXPECT_TRUE(offered(app::ClipboardContent{many, ""}).is_null());
  EXPECT_FALSE(stored());
}

TEST_F(ClipboardLinkTest, NoFormatsOrNoFrameworkOfferNothingWithoutReadingTheClipboard) {
  // Without a framework there is no clipboard to ask. The read counter is checked because a null
  // reply alone would not show that nothing was read.
  ui_->set_framework(nullptr);
  EXPECT_TRUE(offered(text("https://example.org/x.zip")).is_null());
  EXPECT_EQ(framework_.clipboard_reads(), 0);
  ui_->set_framework(&framework_);
  auto snapshot = modules_.manager()->snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  // Activating the panel alone removes the importer from the active set, and with it the last
  // format. Even a .zip link is then not offered.
  std::vector<manifest::ModuleRef> panel_only;
  for (const auto& [id, ref] : snapshot->active)
    if (id.str() == "org.test.panel") panel_only.push_back(ref);
  ASSERT_TRUE(modules_.activate(panel_only));
  EXPECT_TRUE(offered(text("https://example.org/x.zip")).is_null());
  EXPECT_EQ(framework_.clipboard_reads(), 0);
}

TEST_F(ClipboardLinkTest, ALinkDownloadShowsItsProgressToSourceDownloadUntilItEnds) {
  // The body of 200,000 bytes goes out in 49 pieces of at most 4,096 bytes with 5 ms pauses. That
  // is roughly a quarter of a second, long enough for the polling below to see it under way.
  auto server = vorlane_http::testing::TestServer::start_plain();
  ASSERT_TRUE(server) << server.error();
  (*server)->answer("/slow.zip",
                    {.body = std::string(200'000, 'z'), .piece_bytes = 4'096, .piece_pause = 5ms});
  const fs::path workspace = folder_.path() / "workspace";
  fs::create_directories(workspace);
  auto session = ui_->session(session_).value();
  EXPECT_TRUE(called("source_download").is_null());

  // A jthread joins when destroyed, so a failed assertion below still waits for the download
  // before the objects it refers to go away.
  std::jthread download([&] {
    auto saved = module_service::download_for_session(
        *session, *vorlane_model::url::parse((*server)->url("/slow.zip")), workspace);
    EXPECT_TRUE(saved) << saved.error();
  });
  json::Value seen;
  // Polls until the first progress object appears. 500 rounds of 5 ms bound the wait at some 2.5 s
  // plus the time of the calls.
  for (int i = 0; i < 500 && !seen.is_object(); ++i) {
    seen = called("source_download");
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(seen.is_object()) << "no progress was shown";
  EXPECT_EQ(seen["file_name"], "slow.zip");
  EXPECT_EQ(seen["total"], 200'000);
  // The download must have ended before the slot is expected to be empty and the file complete.
  download.join();
  EXPECT_TRUE(called("source_download").is_null()) << "the slot empties when it ends";
  EXPECT_EQ(fs::file_size(workspace / "download" / "slow.zip"), 200'000u);
}

}  // namespace
}  // namespace vorlane_desktop::testing
