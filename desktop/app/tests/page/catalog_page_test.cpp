// The page's module manager in the real program against a signed catalog on
// a loopback HTTPS host. The page's built-in catalog address cannot name a
// test port, so the catalog checks go through the command bridge; the rest
// is what a person does: the catalog lists the new module, its plan is
// reviewed and applied, the manager shows the update the next catalog
// offers, the update runs to its end, and the module is switched off and
// removed.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_session.hpp"
#include "program_page_test.hpp"
#include "vorlane_desktop_testing/page_call.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::page_tests {
namespace {

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
namespace http_testing = vorlane_http::testing;

constexpr const char* kModule = "ru.example.notes";

std::string read_text(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The manifest a signed package carries, as the catalog must repeat it.
json::Value packaged_manifest(const std::filesystem::path& package) {
  int failed = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &failed);
  if (archive == nullptr) return nullptr;
  std::string text;
  zip_stat_t entry;
  if (zip_stat(archive, "module.json", 0, &entry) == 0) {
    text.resize(entry.size);
    if (zip_file_t* file = zip_fopen(archive, "module.json", 0)) {
      zip_fread(file, text.data(), text.size());
      zip_fclose(file);
    }
  }
  zip_close(archive);
  return json::parse_value(text).value_or(nullptr);
}

// One version of the test module: its package and its catalog entry, which
// names a public address: the program never fetches it, since the package
// lies in its download cache already.
struct Version {
  std::string module;
  std::string version;
  std::filesystem::path package;
  std::string sha256;

  // `stem` names the package file: "<stem>-<version>.vlmod".
  static Version of(const std::string& version, const std::string& module = kModule,
                    const std::string& stem = "notes") {
    const std::string name = stem + "-" + version + ".vlmod";
    Version out{module, version, std::filesystem::path(VORLANE_CATALOG_PACKAGES) / name, ""};
    out.sha256 = vorlane_model::fs::file_sha256(out.package).value_or("");
    return out;
  }
  json::Value entry() const {
    return {{"module_ref",
             {{"id", module}, {"version", version}, {"target", "any"}, {"archive_sha256", sha256}}},
            {"manifest", packaged_manifest(package)},
            {"archive_bytes", std::filesystem::file_size(package)},
            {"url", "https://modules.example.org/" + package.filename().string()}};
  }
};

constexpr const char* kJournal = "ru.example.journal";
constexpr const char* kReader = "ru.example.reader";

class CatalogPageTest : public ProgramPageTest {
 protected:
  void SetUp() override {
    if (std::string missing = PageRig::missing_tool(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NO_FATAL_FAILURE(start_loopback_host());
    // The packages wait in the download cache, as after an interrupted run.
    const auto cache = home_ / "data" / "vorlane" / "modules" / "downloads";
    std::filesystem::create_directories(cache);
    std::vector<Version> cached = versions_;
    cached.push_back(journal_);
    cached.insert(cached.end(), readers_.begin(), readers_.end());
    for (const auto& version : cached) {
      ASSERT_EQ(version.sha256.size(), 64u) << version.package;
      std::filesystem::copy_file(version.package, cache / (version.sha256 + ".vlmod"));
    }
    ASSERT_NO_FATAL_FAILURE(
        open(PageRig::start(home_.path(), VORLANE_CATALOG_PROGRAM,
                            {"VORLANE_TEST_CATALOG_CA=" + (home_ / "ca.pem").string()})));
  }

  // Signs the catalog of `versions` under `revision` with the build's
  // release key and serves it with its signature.
  void serve_catalog(std::uint64_t revision, const std::vector<Version>& versions) {
    json::Value entries = json::Value::array();
    for (const auto& version : versions) entries.push_back(version.entry());
    const auto file = home_ / ("catalog-" + std::to_string(revision) + ".json");
    std::ofstream(file, std::ios::binary)
        << json::Value{{"revision", revision}, {"entries", entries}}.dump();
    const std::string sign = std::string("\"") + VORLANE_SIGN_PROGRAM +
                             "\" sign --kind catalog --key \"" + VORLANE_RELEASE_KEY +
                             "\" --key-id release1 \"" + file.string() + "\"";
    ASSERT_EQ(std::system(sign.c_str()), 0) << sign;
    http_testing::ScriptedAnswer document, signature;
    document.body = read_text(file);
    signature.body = read_text(file.string() + ".sig");
    server_->answer("/Vorlane/modules/qa/catalog.json", document);
    server_->answer("/Vorlane/modules/qa/catalog.json.sig", signature);
  }

  // A command sent through the bridge's copy that the test program keeps
  // (the page takes the bridge away from every script once it starts), after
  // which the page starts again and reads its lists anew.
  json::Value bridge_call(const std::string& body, const json::Value& arguments) {
    auto answer = testing::call_in_page(
        page_->driver(), "const ipc = window.__VORLANE_TEST_IPC__;" + body, arguments);
    EXPECT_TRUE(answer) << answer.error();
    auto reload = page_->run("window.__beforeReload = true; location.reload(); return true;");
    EXPECT_TRUE(reload) << reload.error();
    EXPECT_TRUE(page_->wait_for("window.__beforeReload === undefined"));
    EXPECT_TRUE(page_->wait_for_shell());
    return answer ? *answer : json::Value();
  }

  // What the page's own check would send.
  json::Value check_catalog() {
    const std::string url = server_->url("/Vorlane/modules/qa/catalog.json");
    return bridge_call(
        "return await ipc.invoke('check_module_updates', { request: { api_version: 1,"
        "  data: { url: arguments[0], signature_url: arguments[1] } } });",
        json::Value::array({url, url + ".sig"}));
  }

  json::Value managed_list() {
    return bridge_call(
        "return await ipc.invoke('list_modules',"
        "  { request: { api_version: 1, data: { include: 'managed' } } });",
        json::Value::array())["value"]["data"];
  }

  // Whether the notice in `area` says `text`, waiting as long as a module
  // operation may take to end.
  bool notice_says(const std::string& area, const std::string& text) {
    return page_->wait_for(
        "document.querySelector('" + area + " .core-notice')?.textContent.includes('" + text + "')",
        60'000);
  }

  // Clicks the first button under `selector` whose text holds `text`. The
  // list may draw its rows again between the marking and the click (an
  // operation's end refreshes it), so both are tried again for a while, as
  // a person would click the row drawn anew.
  bool pick(const std::string& selector, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      auto marked = page_->run(
          "const rows = [...document.querySelectorAll(arguments[0])];"
          "const row = rows.find((button) => button.textContent.includes(arguments[1]));"
          "document.querySelectorAll('[data-test-pick]').forEach((e) => "
          "e.removeAttribute('data-test-pick'));"
          "if (row) row.setAttribute('data-test-pick', '');"
          "return row !== undefined;",
          json::Value::array({selector, text}));
      if (marked && *marked == true && page_->click("[data-test-pick]")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Installs `module` from the catalog dialog and answers the reviewed
  // plan's text.
  std::string install_from_catalog(const std::string& module);

  std::vector<Version> versions_{Version::of("1.0.0"), Version::of("1.1.0")};
  // The notes' dependent, and a reader whose second version fails to open.
  Version journal_ = Version::of("1.0.0", kJournal, "journal");
  std::vector<Version> readers_{Version::of("1.0.0", kReader, "reader"),
                                Version::of("1.1.0", kReader, "reader")};
};

constexpr const char* kDialogRow =
    ".core-module-dialog .core-module-list .vorlane-virtual-row button";
constexpr const char* kPickerRow =
    ".core-module-picker .core-module-list .vorlane-virtual-row button";
constexpr const char* kSwitch = ".core-module-details input[role=\"switch\"]";

std::string CatalogPageTest::install_from_catalog(const std::string& module) {
  EXPECT_TRUE(page_->click("[data-action=install-module]"));
  EXPECT_TRUE(page_->wait_for(std::string("document.querySelector('") + kDialogRow + "')"))
      << page_->text(".core-module-dialog");
  EXPECT_TRUE(pick(kDialogRow, module)) << page_->text(".core-module-dialog");
  EXPECT_TRUE(page_->wait_for("document.querySelector('.core-install-review')"))
      << page_->text(".core-module-dialog");
  const std::string review = page_->text(".core-install-review");
  EXPECT_TRUE(page_->click("[data-action=apply-module-plan]"));
  EXPECT_TRUE(notice_says(".core-module-dialog", "Операция завершена."))
      << page_->text(".core-module-dialog");
  // The dialog offers its close button again once the list is reloaded.
  EXPECT_TRUE(page_->wait_for("document.querySelector('.core-module-dialog .vl-dialog-close')"));
  EXPECT_TRUE(page_->click(".core-module-dialog .vl-dialog-close"));
  return review;
}

TEST_F(CatalogPageTest, TheManagerInstallsFromTheCatalogAndUpdates) {
  // The catalog offers the first version; the manager lists nothing yet.
  serve_catalog(1, {versions_[0]});
  EXPECT_EQ(check_catalog(),
            (json::Value{{"ok", true},
                         {"value", {{"api_version", 1}, {"data", 1}, {"t_service_ms", 0.0}}}}));

  // The catalog's version, its reviewed plan, the operation and its end.
  ASSERT_TRUE(page_->click("[data-action=install-module]"));
  ASSERT_TRUE(page_->wait_for(std::string("document.querySelector('") + kDialogRow + "')"))
      << page_->text(".core-module-dialog");
  EXPECT_NE(page_->text(".core-module-dialog .core-module-list").find("1.0.0"), std::string::npos);
  screenshot("modules-catalog.png");
  ASSERT_TRUE(page_->click(kDialogRow));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-install-review')"))
      << page_->text(".core-module-dialog");
  const std::string review = page_->text(".core-install-review");
  EXPECT_NE(review.find(std::string(kModule) + ": не активен → 1.0.0"), std::string::npos)
      << review;
  screenshot("modules-plan-review.png");
  ASSERT_TRUE(page_->click("[data-action=apply-module-plan]"));
  // The operation shows its state until the registry's row is done.
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-module-operation')", 10'000))
      << page_->text(".core-module-dialog");
  ASSERT_TRUE(notice_says(".core-module-dialog", "Операция завершена."))
      << page_->text(".core-module-dialog");
  const std::string progress = page_->text(".core-module-operation");
  EXPECT_NE(progress.find("байт"), std::string::npos) << progress;
  screenshot("modules-installed.png");
  ASSERT_TRUE(page_->click(".core-module-dialog .vl-dialog-close"));

  // The next catalog offers 1.1.0: the manager marks the module, and its
  // details offer the update.
  serve_catalog(2, {versions_[0], versions_[1]});
  EXPECT_EQ(check_catalog()["value"]["data"], 2);
  ASSERT_TRUE(page_->wait_for(std::string("document.querySelector('") + kPickerRow +
                              " [data-icon=update]')"))
      << page_->text(".core-module-picker");
  ASSERT_TRUE(page_->click(kPickerRow));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-module-actions .vl-button--attention')"))
      << page_->text(".core-module-content");
  EXPECT_NE(page_->text(".core-module-actions").find("Обновить до 1.1.0"), std::string::npos)
      << page_->text(".core-module-actions");
  screenshot("modules-update-available.png");
  ASSERT_TRUE(page_->click(".core-module-actions .vl-button--attention"));
  ASSERT_TRUE(notice_says(".core-module-content", "Операция завершена."))
      << page_->text(".core-module-content");
  screenshot("modules-updated.png");

  const auto rows = managed_list()["items"];
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["module_ref"]["version"], "1.1.0");
  EXPECT_EQ(rows[0]["active"], true);
  EXPECT_EQ(rows[0]["update_available"], false);

  // Switching the module off: nothing depends on it, so the plan applies
  // without asking, and the switch follows the registry.
  ASSERT_TRUE(page_->click(kPickerRow));
  ASSERT_TRUE(page_->wait_for(std::string("document.querySelector('") + kSwitch + "')?.checked"))
      << page_->text(".core-module-content");
  ASSERT_TRUE(page_->click(kSwitch));
  ASSERT_TRUE(page_->wait_for(
      std::string("document.querySelector('") + kSwitch + "')?.checked === false", 60'000))
      << page_->text(".core-module-content");
  screenshot("modules-disabled.png");
  EXPECT_EQ(managed_list()["items"][0]["active"], false);

  // The switched-off module can be removed after its confirmation.
  ASSERT_TRUE(page_->click(kPickerRow));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-module-remove')"))
      << page_->text(".core-module-content");
  ASSERT_TRUE(page_->click(".core-module-remove"));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-module-confirm .vl-button--attention')"))
      << page_->text(".core-module-content");
  screenshot("modules-remove-confirmation.png");
  ASSERT_TRUE(page_->click(".core-module-confirm .vl-button--attention"));
  ASSERT_TRUE(notice_says(".core-module-content", "Исполняемые файлы модуля удалены."))
      << page_->text(".core-module-content");
  screenshot("modules-removed.png");
  EXPECT_EQ(managed_list()["items"].size(), 0u);
}

// The switch of a module another active module needs asks before it takes
// both out, and confirming switches both off.
TEST_F(CatalogPageTest, SwitchingOffANeededModuleAsksAndTakesItsDependentOut) {
  serve_catalog(1, {versions_[0], journal_});
  EXPECT_EQ(check_catalog()["value"]["data"], 1);
  const std::string review = install_from_catalog(kJournal);
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(review.find(std::string(kJournal) + ": не активен → 1.0.0"), std::string::npos)
      << review;
  EXPECT_NE(review.find(std::string(kModule) + ": не активен → 1.0.0"), std::string::npos)
      << review;

  ASSERT_TRUE(pick(kPickerRow, kModule)) << page_->text(".core-module-picker");
  ASSERT_TRUE(page_->wait_for(std::string("document.querySelector('") + kSwitch + "')?.checked"))
      << page_->text(".core-module-content");
  ASSERT_TRUE(page_->click(kSwitch));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-module-confirm .vl-button--attention')"))
      << page_->text(".core-module-content");
  EXPECT_NE(page_->text(".core-module-confirm")
                .find(std::string("Также отключить модули: ") + kJournal + "?"),
            std::string::npos)
      << page_->text(".core-module-confirm");
  EXPECT_EQ(page_->text(".core-module-confirm .vl-button--attention"), "Отключить");
  // The question is seen: inside the window, under the switch it asks about.
  auto placed = page_->run(
      "const popup = document.querySelector('.core-module-confirm').getBoundingClientRect();"
      "const toggle = document.querySelector(arguments[0]).getBoundingClientRect();"
      "return popup.top >= toggle.bottom && popup.bottom <= innerHeight && popup.left >= 0"
      "    && popup.right <= innerWidth ? 'inside' : JSON.stringify(popup);",
      json::Value::array({kSwitch}));
  EXPECT_EQ(placed.value_or(nullptr), "inside");
  screenshot("modules-cascade-confirmation.png");
  ASSERT_TRUE(page_->click(".core-module-confirm .vl-button--attention"));
  ASSERT_TRUE(page_->wait_for(
      std::string("document.querySelector('") + kSwitch + "')?.checked === false", 60'000))
      << page_->text(".core-module-content");
  screenshot("modules-cascade-disabled.png");

  const auto rows = managed_list()["items"];
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  for (const auto& row : rows) EXPECT_EQ(row["active"], false) << row.dump();
}

// An update whose new reader passes its installation's hidden check but
// does not open in the shell: the page puts the previous set back, says so,
// and the reader that was open stays.
TEST_F(CatalogPageTest, AReaderThatDoesNotOpenAfterItsUpdateIsRolledBack) {
  constexpr const char* kOpenReader =
      "document.querySelector('.core-reader .module-panel')?.textContent === 'Читалка 1.0.0'";
  serve_catalog(1, {readers_[0]});
  EXPECT_EQ(check_catalog()["value"]["data"], 1);
  install_from_catalog(kReader);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(page_->wait_for(kOpenReader)) << page_->text(".core-reader");

  // The next catalog offers the update; the page starts again with the
  // reader open and the settings closed.
  serve_catalog(2, {readers_[0], readers_[1]});
  EXPECT_EQ(check_catalog()["value"]["data"], 2);
  ASSERT_TRUE(page_->wait_for(kOpenReader)) << page_->text(".core-reader");
  ASSERT_TRUE(page_->click("[data-action=open-settings]"));
  ASSERT_TRUE(page_->wait_for(std::string("document.querySelector('") + kPickerRow +
                              " [data-icon=update]')"))
      << page_->text(".core-module-picker");
  ASSERT_TRUE(pick(kPickerRow, kReader));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-module-actions .vl-button--attention')"))
      << page_->text(".core-module-content");
  ASSERT_TRUE(page_->click(".core-module-actions .vl-button--attention"));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-module-content .core-error')?.textContent === "
                      "'Новая панель не открылась; восстановлен предыдущий набор модулей'",
                      60'000))
      << page_->text(".core-module-content");
  screenshot("modules-reader-rolled-back.png");

  // The list shows the restored set, which still has its update; the old
  // reader is the one open, and the shell's own error line stays empty.
  ASSERT_TRUE(page_->wait_for(std::string("document.querySelector('") + kPickerRow +
                              " [data-icon=update]')"))
      << page_->text(".core-module-picker");
  EXPECT_NE(page_->text(".core-module-details").find("1.0.0"), std::string::npos)
      << page_->text(".core-module-details");
  EXPECT_TRUE(page_->wait_for(kOpenReader)) << page_->text(".core-reader");
  EXPECT_EQ(page_->text(".core-workspace > .core-error"), "");
  const auto rows = managed_list()["items"];
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["module_ref"]["version"], "1.0.0");
  EXPECT_EQ(rows[0]["active"], true);
  EXPECT_EQ(rows[0]["update_version"], "1.1.0");
}

}  // namespace
}  // namespace vorlane_desktop::page_tests
