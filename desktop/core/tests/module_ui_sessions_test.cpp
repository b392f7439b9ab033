/*
 * Follows UI sessions from opening to closing through the calls a page makes: becoming ready,
 * fetching events, saving view state, releasing articles and cancelling searches. Many tests also
 * look the session up and plant leases, searches, signals or an event channel in it, taking the
 * mutex that belongs to that part. The host is then called by session id, and the effect is read
 * from its answer or from the session object. Closing ends all of this: it cancels running work,
 * drops the leases and wakes a waiting probe.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui_host_fixture.hpp"
#include "vorlane_host/host/inner.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/trust/trust_document.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_desktop::testing {
namespace {

using json::Value;

class UiSessionsTest : public UiHostTest {};

TEST_F(UiSessionsTest, OpeningGrantsTheSessionInCamelCase) {
  const auto grant = open(panel_);
  EXPECT_EQ(grant.asset_base, "http://" + host_ui_->assets().host() + "/" + grant.session + "/");
  EXPECT_EQ(grant.resource_origin, "http://127.0.0.1:4321");
  EXPECT_EQ(grant.permissions,
            (std::vector<std::string>{"jobs.read", "article.read", "library.read"}));
  // The searches fix the start, the end and the order of neighbouring keys, and skip what lies
  // between, such as the session id. A missing state must appear as null and not be left out.
  const std::string text = json::to_compact(grant);
  EXPECT_EQ(text.find(R"({"session":")"), 0u) << text;
  EXPECT_NE(text.find(R"(","sdkMajor":1,"moduleRef":{"id":"ru.example.panel","version":"1.0.0",)"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(R"(],"readOnly":false,"resourceOrigin":"http://127.0.0.1:4321","state":null})"),
      std::string::npos)
      << text;
  EXPECT_FALSE(session(grant.session)->ready);
}

TEST_F(UiSessionsTest, ReadyNamesTheVersionExactly) {
  const auto grant = open(panel_);
  // "1.0" is not taken as short for "1.0.0". A refused call does no harm to the session: the same
  // grant succeeds below once id and version both match.
  EXPECT_EQ(host_ui_->ready(grant.session, kPanel, "1.0", nullptr).error().code,
            "module_identity_mismatch");
  EXPECT_EQ(host_ui_->ready(grant.session, "ru.example.other", "1.0.0", nullptr).error().code,
            "module_identity_mismatch");
  EXPECT_FALSE(session(grant.session)->ready);
  ASSERT_TRUE(host_ui_->ready(grant.session, kPanel, "1.0.0", nullptr));
  EXPECT_TRUE(session(grant.session)->ready);
}

TEST_F(UiSessionsTest, SeventyEventsComeAsSixtyFourAndSix) {
  const auto grant = open(panel_);
  // A queue roomier than the engine's, so that 70 can wait at once.
  auto channel = std::make_shared<vorlane_host::JobEventChannel>(100);
  {
    // Swaps the session's receiver for one on the test's own channel, under the mutex that guards
    // it.
    auto opened = session(grant.session);
    std::lock_guard lock(opened->events_mutex);
    opened->events = vorlane_host::JobEventReceiver(channel);
  }
  for (std::uint64_t i = 1; i <= 70; ++i) {
    vorlane_model::jobs::JobEvent event;
    event.sequence = i;
    ASSERT_TRUE(channel->try_send(event));
  }
  // One call hands out at most 64 events, oldest first. Of the 70 waiting, the first call takes 1
  // to 64 and the second 65 to 70; the third finds nothing and returns an empty list, not an
  // error.
  auto first = host_ui_->events(grant.session);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 64u);
  EXPECT_EQ(first->front().sequence, 1u);
  auto second = host_ui_->events(grant.session);
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->size(), 6u);
  EXPECT_EQ(second->back().sequence, 70u);
  EXPECT_TRUE(host_ui_->events(grant.session)->empty());
}

TEST_F(UiSessionsTest, TheEngineKeepsSixtyFourEventsForASession) {
  const auto grant = open(panel_);
  vorlane_model::jobs::JobSnapshot job;
  job.job_id = "job";
  // Nothing is fetched while the engine emits, so the session's queue fills at 64 and the other 6
  // are lost without an error. The second fetch proves that they were not merely delayed to a
  // later batch.
  for (std::uint64_t i = 1; i <= 70; ++i) {
    job.sequence = i;
    host_->inner()->emit(job);
  }
  EXPECT_EQ(host_ui_->events(grant.session)->size(), 64u);
  EXPECT_TRUE(host_ui_->events(grant.session)->empty());
}

TEST_F(UiSessionsTest, EventsNeedJobsRead) {
  const auto other = install_active("ru.example.blind", "1.0.0", {"library.read"});
  EXPECT_EQ(host_ui_->events(open(other).session).error().code, "module_permission_denied");
}

// Builds a state of the accepted shape, in which a test moves one value over its limit. The key
// "extra" is unknown to the host and must be dropped when the state is kept.
Value state_with(std::size_t query_bytes, std::uint64_t scroll, std::uint32_t version = 1) {
  return Value{{"state_version", version}, {"query", std::string(query_bytes, 'q')},
               {"mode", "prefix"},         {"scope", {{"type", "all"}, {"value", nullptr}}},
               {"scroll", scroll},         {"extra", true}};
}

TEST_F(UiSessionsTest, ViewStateLimitsAndTheirNextUnit) {
  const auto grant = open(panel_);
  struct Case {
    Value state;
    const char* code;
  };
  // Each limit is tried at its last allowed value and one above: 32,768 and 32,769 bytes of query,
  // 10,000,000 and 10,000,001 of scroll. A complete state beyond a limit or of another version is
  // incompatible, while one of the wrong shape is invalid data. The accepted row comes first, so
  // that the refusals after it can show they leave the stored state alone.
  const Case cases[] = {
      {state_with(32'768, 10'000'000), nullptr},
      {state_with(32'769, 0), "module_state_incompatible"},
      {state_with(0, 10'000'001), "module_state_incompatible"},
      {state_with(0, 0, 2), "module_state_incompatible"},
      {Value{{"state_version", 1}}, "invalid_data"},
      {Value("text"), "invalid_data"},
  };
  for (const auto& c : cases) {
    auto saved = host_ui_->save_state(grant.session, c.state);
    // A null code in the table stands for success; both sides turn that into empty text. The dump
    // is cut to 80 characters because a query can be 32 KB long.
    EXPECT_EQ(saved ? "" : saved.error().code, c.code ? c.code : "")
        << c.state.dump().substr(0, 80);
  }
  // The accepted one stays, written again without the unknown key.
  auto kept = host_ui_->view_state(grant.session);
  ASSERT_TRUE(kept) << kept.error();
  Value expected = state_with(32'768, 10'000'000);
  expected.erase("extra");
  expected["entry"] = nullptr;
  expected["scope"] = Value{{"type", "all"}};  // how a scope is written
  EXPECT_EQ(*kept, expected);
  EXPECT_EQ(kept->dump().find(R"({"entry":null,"mode":"prefix","query":")"), 0u);
  // Null is a valid state and clears the stored one.
  ASSERT_TRUE(host_ui_->save_state(grant.session, nullptr));
  EXPECT_TRUE(host_ui_->view_state(grant.session)->is_null());
}

TEST_F(UiSessionsTest, OpeningWithABadStateLeavesNoAssetsBehind) {
  // More failed openings than the asset server has room for sessions.
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(host_ui_->open_ui(panel_, false, state_with(0, 0, 2)).error().code,
              "module_state_incompatible");
  }
  // Opens with a good state after 17 refusals, which works only if none of them kept a place in
  // the asset server.
  EXPECT_TRUE(host_ui_->open_ui(panel_, false, state_with(1, 1)));
}

TEST_F(UiSessionsTest, CloseTwiceAndReleaseTwice) {
  const auto grant = open(panel_);
  {
    auto opened = session(grant.session);
    std::lock_guard lock(opened->data_mutex);
    opened->data.leases["lease-1"] = {"d", "v", "e1"};
    opened->data.leases["lease-2"] = {"d", "v", "e2"};
  }
  ASSERT_TRUE(host_ui_->release_article(grant.session, "lease-1"));
  EXPECT_EQ(host_ui_->release_article(grant.session, "lease-1").error().code,
            "module_lease_invalid");
  // Taken before closing, because afterwards the host no longer finds the session by its id, while
  // this handle still shows what became of it.
  auto held = session(grant.session);
  host_ui_->close(grant.session);
  // Closing again, or closing an id that was never given out, does nothing, so callers need not
  // track who closed first.
  host_ui_->close(grant.session);
  host_ui_->close("never-issued");
  EXPECT_TRUE(held->closed);
  EXPECT_TRUE(held->cancel.is_cancelled());
  EXPECT_TRUE(held->data.leases.empty());
  // The closed session is reported before the lease is looked at, so the code differs from that of
  // a second release.
  EXPECT_EQ(host_ui_->release_article(grant.session, "lease-2").error().code,
            "module_session_closed");
  EXPECT_EQ(host_ui_->view_state(grant.session).error().message, "UI-сессия закрыта");
  EXPECT_EQ(host_ui_->assets().payload(grant.session).error().code, "module_asset_invalid");
}

TEST_F(UiSessionsTest, CancelCallReachesOnlyItsSearch) {
  const auto grant = open(panel_);
  auto opened = session(grant.session);
  vorlane_model::import::CancelToken mine, other;
  {
    std::lock_guard lock(opened->data_mutex);
    // The map gets copies of the tokens. A copy shares its state with the original, so `mine` and
    // `other` show what the host cancels.
    opened->data.searches["7"] = {"r7", mine};
    opened->data.searches["8"] = {"r8", other};
  }
  // A wrong call id and a wrong session id are both ignored. Only the third call matches, and it
  // cancels the token but leaves the entry in the map, hence the two searches still counted below.
  host_ui_->cancel_call(grant.session, "9");
  host_ui_->cancel_call("never-issued", "7");
  host_ui_->cancel_call(grant.session, "7");
  EXPECT_TRUE(mine.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());
  EXPECT_EQ(opened->data.searches.size(), 2u);
  host_ui_->close(grant.session);
  EXPECT_TRUE(other.is_cancelled());
}

TEST_F(UiSessionsTest, ARevokedArchiveClosesTheSessionAtItsNextUse) {
  const auto grant = open(panel_);
  const auto document =
      vorlane_modules_testing::sign_document(vorlane_modules::trust::TrustDocument{
          2,
          {{"release",
            vorlane_modules_testing::release_entry(vorlane_modules_testing::release_key())}},
          {},
          {panel_.archive_sha256}});
  // Applying the document does not close sessions by itself. The next host call notices the
  // revoked archive, reports it once and closes the session; the call after that sees only a
  // closed session.
  ASSERT_TRUE(modules_.manager()->trusted()->apply_document(document.bytes, document.signature));
  auto held = session(grant.session);  // the plain lookup does not check
  EXPECT_FALSE(held->closed);
  EXPECT_EQ(host_ui_->save_state(grant.session, nullptr).error().code, "module_artifact_revoked");
  EXPECT_TRUE(held->closed);
  EXPECT_EQ(host_ui_->view_state(grant.session).error().code, "module_session_closed");
}

TEST_F(UiSessionsTest, ProbeGrantsGoOutEightAtATime) {
  std::vector<std::string> ids;
  for (int i = 0; i < 11; ++i) {
    const auto grant = open(panel_, true);
    ids.push_back(grant.session);
    host_ui_->queue_probe(grant);
  }
  // Leaves 10 of the 11 grants. The first request returns those of 0, 1, 2 and 4 to 8, so position
  // 3 holds `ids[4]`; the second returns 9 and 10. Each grant goes out once, so the third is
  // empty.
  host_ui_->close(ids[3]);
  const auto first = host_ui_->probe_requests();
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[0].session, ids[0]);
  EXPECT_EQ(first[3].session, ids[4]);
  EXPECT_TRUE(first[0].read_only);
  EXPECT_EQ(host_ui_->probe_requests().size(), 2u);
  EXPECT_TRUE(host_ui_->probe_requests().empty());
}

TEST_F(UiSessionsTest, ReadyAndCloseTellAWaitingProbe) {
  const auto ready = open(panel_, true);
  const auto closed = open(panel_, true);
  std::future<vorlane_model::error::Result<void>> ready_told, closed_told;
  for (auto [id, told] : {std::pair{ready.session, &ready_told}, {closed.session, &closed_told}}) {
    auto opened = session(id);
    // Puts a fresh promise into the session and takes its future, as a waiting probe would, under
    // the signal's mutex.
    std::lock_guard lock(opened->ready_signal_mutex);
    *told = opened->ready_signal.emplace().get_future();
  }
  ASSERT_TRUE(host_ui_->ready(ready.session, kPanel, "1.0.0", nullptr));
  // The first outcome stands: closing after `ready` must neither replace the success nor answer
  // the promise a second time.
  host_ui_->close(ready.session);
  host_ui_->close(closed.session);
  EXPECT_TRUE(ready_told.get());
  EXPECT_EQ(closed_told.get().error().code, "module_session_closed");
}

TEST_F(UiSessionsTest, PanelReferencesFollowTheActiveSet) {
  EXPECT_EQ(host_ui_->panel_reference("panel.reader").value(), std::nullopt);
  install_active("ru.example.zconverter", "1.0.0", {}, {"panel.converter"});
  // Two active modules now provide the same panel, and the expected one is that whose id sorts
  // first. A panel without a provider gives an empty value, not an error, and names are compared
  // with their case.
  const auto first = install_active("ru.example.converter", "2.0.0", {}, {"panel.converter"});
  EXPECT_EQ(host_ui_->panel_reference("panel.converter").value(), first);
  EXPECT_EQ(host_ui_->panel_reference("Panel.converter").value(), std::nullopt);
}

TEST_F(UiSessionsTest, DroppingTheHostClosesEverySession) {
  // The handle outlives the host, so the flag can still be read once the host has gone.
  auto held = session(open(panel_).session);
  ui_state_->slot.close();
  host_ui_.reset();
  EXPECT_TRUE(held->closed);
}

}  // namespace
}  // namespace vorlane_desktop::testing
