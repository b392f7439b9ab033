/*
 * Checks who may call what: sessions with different permissions and states ask `authorize` for
 * host methods, and the answer is compared as a code. `SetUp` opens the sessions once per test,
 * and the tests then vary the method, the active set of modules or the articles a session holds.
 * Link origins are checked against the leases kept in the session's own data. The last two tests
 * need no host and pin the tables behind these answers, the permission of each listed method and
 * the error texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui_host_fixture.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/host_permissions.hpp"
#include "vorlane_desktop/module_service/require_origin.hpp"

namespace vorlane_desktop::testing {
namespace {

class UiAuthorizeTest : public UiHostTest {
 protected:
  // Which session of the table a case calls from.
  enum class From { probe, import_panel, select_panel, reader, reader_ready };

  void SetUp() override {
    UiHostTest::SetUp();
    // Each of these two modules has a single permission, so a call it gets through shows exactly
    // what that permission admits.
    const auto importer = install_active("ru.example.importer", "1.0.0", {"jobs.import"});
    const auto selector = install_active("ru.example.selector", "1.0.0", {"source.select"});
    sessions_[From::probe] = open(panel_, true).session;
    sessions_[From::import_panel] = open(importer).session;
    sessions_[From::select_panel] = open(selector).session;
    sessions_[From::reader] = open(panel_).session;
    // A second session of the same panel, which differs from `reader` only by the `ready` call
    // below. That isolates what readiness changes.
    sessions_[From::reader_ready] = open(panel_).session;
    // The probe and `reader` are left out on purpose: the table needs sessions that have not
    // become ready. A failed assertion here ends the set-up, and the test body is then not run.
    for (auto from : {From::import_panel, From::select_panel, From::reader_ready}) {
      const auto& ref = session(sessions_[from])->module_ref();
      ASSERT_TRUE(host_ui_->ready(sessions_[from], ref.id.str(), ref.version.text(), nullptr));
    }
  }
  // Folds success into the text "ok", so that one column of the table can hold both outcomes.
  std::string code(From from, const char* method) {
    auto got = host_ui_->authorize(sessions_[from], method);
    return got ? "ok" : got.error().code;
  }

  std::map<From, std::string> sessions_;
};

TEST_F(UiAuthorizeTest, Table) {
  struct Case {
    From from;
    const char* method;
    const char* code;
  };
  // The probe is not ready either, yet a write from it reports "module_probe_readonly", so that
  // check comes before readiness too. An unknown name gets the same code as a missing permission,
  // which is why "module_call" and the misspelt names end in "module_permission_denied".
  const Case cases[] = {
      // Read-only comes before the permission.
      {From::probe, "save_group", "module_probe_readonly"},
      {From::probe, "open_external", "module_probe_readonly"},
      {From::probe, "release_article", "ok"},
      {From::probe, "cancel_search", "ok"},
      {From::probe, "get_job", "ok"},
      {From::probe, "export_status", "module_permission_denied"},
      {From::import_panel, "get_job", "module_permission_denied"},
      // "jobs.import" admits "source.select", not the reverse.
      {From::import_panel, "discard_import_source", "ok"},
      {From::import_panel, "clipboard_import_candidate", "ok"},
      {From::import_panel, "source_download", "ok"},
      {From::import_panel, "start_import", "ok"},
      {From::select_panel, "source_download", "ok"},
      {From::select_panel, "start_import", "module_permission_denied"},
      // Writes wait for ready; reads do not.
      {From::reader, "list_jobs", "ok"},
      {From::reader, "open_external", "module_not_ready"},
      {From::reader_ready, "open_external", "ok"},
      // Names are bytes.
      {From::reader, "Get_job", "module_permission_denied"},
      {From::reader, "get_job ", "module_permission_denied"},
      {From::reader, "module_call", "module_permission_denied"},
  };
  for (const auto& c : cases) {
    // The scoped enum cannot be streamed, so a failure prints its number: 0 is the probe, 3 is
    // `reader` and 4 is `reader_ready`.
    EXPECT_EQ(code(c.from, c.method), c.code) << static_cast<int>(c.from) << " " << c.method;
  }
  EXPECT_EQ(host_ui_->authorize("never-issued", "get_job").error().code, "module_session_closed");
}

TEST_F(UiAuthorizeTest, WritesGoStaleAfterAnUpdateOrARemoval) {
  // Shows that the write is allowed at first, so the refusals below can only come from the changed
  // active set.
  ASSERT_EQ(code(From::reader_ready, "open_external"), "ok");
  // The session stays bound to 1.0.0 while 1.0.1 becomes active. From then on writes are refused,
  // but reads such as "open_entry" go on, so an open panel can still show its content.
  install_active(kPanel, "1.0.1", {"article.read"});
  EXPECT_EQ(code(From::reader_ready, "open_external"), "module_session_stale");
  EXPECT_EQ(code(From::reader_ready, "open_entry"), "ok");
  // Takes the module out of the set altogether; the session must be treated as it was after the
  // update.
  active_.erase(kPanel);
  activate();
  EXPECT_EQ(code(From::reader_ready, "open_external"), "module_session_stale");
  EXPECT_EQ(host_ui_->authorize(sessions_[From::reader_ready], "open_external").error().message,
            "Не удалось выполнить операцию UI-модуля");
  EXPECT_EQ(code(From::reader_ready, "resolve_link"), "ok");
}

TEST_F(UiAuthorizeTest, LinkOriginsMustBeTheSessionsOwn) {
  auto mine = session(sessions_[From::reader]);
  auto other = session(sessions_[From::reader_ready]);
  const vorlane_model::entry::EntryRef article{"d", "v", "e"};
  {
    // The lease is planted directly under the data mutex. The block ends the lock, so the host
    // calls below run without it.
    std::lock_guard lock(mine->data_mutex);
    mine->data.leases["lease"] = article;
  }
  EXPECT_TRUE(module_service::require_origin(*mine, article));
  // All parts of the reference must match exactly: "E" is another entry than "e". The other
  // session fails on the very same article, though it belongs to the same panel, because the lease
  // is not its own.
  EXPECT_EQ(module_service::require_origin(*mine, {"d", "v", "E"}).error().code,
            "module_lease_invalid");
  EXPECT_EQ(module_service::require_origin(*other, article).error().code, "module_lease_invalid");
  // Giving the lease back also withdraws the right to follow links from that article.
  ASSERT_TRUE(host_ui_->release_article(sessions_[From::reader], "lease"));
  EXPECT_EQ(module_service::require_origin(*mine, article).error().code, "module_lease_invalid");
}

TEST(HostPermissionsTest, TheVocabulary) {
  int known = 0, writing = 0;
  for (const char* method : {"get_job",
                             "list_jobs",
                             "job_diagnostics",
                             "host_info",
                             "list_groups",
                             "list_dictionaries",
                             "dictionary_details",
                             "search_entries",
                             "cancel_search",
                             "list_import_formats",
                             "open_entry",
                             "resolve_link",
                             "open_external",
                             "release_article",
                             "retry_job",
                             "cancel_job",
                             "start_import",
                             "clear_job_artifacts",
                             "start_export",
                             "retry_export",
                             "export_status",
                             "cancel_export",
                             "export_capabilities",
                             "choose_export_folder",
                             "cleanup",
                             "save_group",
                             "remove_group",
                             "rebuild_search",
                             "edit_dictionary",
                             "remove_dictionary",
                             "favorite_dictionary",
                             "source_download",
                             "select_import_sources",
                             "prepare_import_source",
                             "discard_import_source",
                             "clipboard_import_candidate"}) {
    // Both calls add 0 or 1. All 36 names listed must have a permission, and 20 of them count as
    // writes, which leaves 16 reads. A method added to the list raises the first total by one, and
    // the second as well if it writes.
    known += module_service::method_permission(method).has_value();
    writing += module_service::writes(method);
  }
  EXPECT_EQ(known, 36);
  EXPECT_EQ(writing, 20);
  // An unknown spelling does not count as a write, so it is the permission lookup that has to
  // refuse it.
  EXPECT_FALSE(module_service::writes("Cleanup"));
  EXPECT_EQ(module_service::method_permission("choose_export_folder"), "export.run");
}

TEST(HostErrorsTest, BadGivesTheFixedMessages) {
  EXPECT_EQ(module_service::bad("module_not_ready").message, "Панель ещё не готова");
  EXPECT_EQ(module_service::bad("importer_selection_required").message,
            "Выберите один основной словарь и подходящий модуль");
  // A code without a text of its own keeps the code and gets the general message, the same one a
  // stale session reports.
  const auto other = module_service::bad("module_frame_invalid");
  EXPECT_EQ(other.code, "module_frame_invalid");
  EXPECT_EQ(other.message, "Не удалось выполнить операцию UI-модуля");
  EXPECT_FALSE(other.retryable);
  EXPECT_TRUE(other.details.is_null());
}

}  // namespace
}  // namespace vorlane_desktop::testing
