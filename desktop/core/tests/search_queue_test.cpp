#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.hpp"

namespace vorlane_desktop::testing {
namespace {

// Holds every thread of the search pool until released, so that searches
// sent meanwhile wait for a thread.
class HeldSearchPool {
 public:
  explicit HeldSearchPool(runtime::AsyncRuntime& runtime) {
    for (std::size_t i = 0; i < runtime::AsyncRuntime::kSearchThreads; ++i) {
      asio::post(runtime.search_pool(), [gates = gates_] {
        gates->held.count_down();
        gates->released.wait();
      });
    }
    gates_->held.wait();
  }
  ~HeldSearchPool() { release(); }
  void release() {
    if (!released_) gates_->released.count_down();
    released_ = true;
  }

 private:
  // Shared with the held threads, which may still be leaving the gate when
  // this object goes.
  struct Gates {
    std::latch held{static_cast<std::ptrdiff_t>(runtime::AsyncRuntime::kSearchThreads)};
    std::latch released{1};
  };
  std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
  bool released_ = false;
};

class SearchQueueTest : public CommandTest {
 protected:
  void SetUp() override {
    open_library();
    import_dictionary();
  }

  static std::string search(const std::string& id) {
    return R"({"request":{"api_version":1,"request_id":")" + id +
           R"(","query":"alpha","mode":"exact","scope":{"type":"all"},"limit":5,"cursor":null,)"
           R"("group_headwords":false,"headword_group":null,)"
           R"("search_assist":{"morphology":false,"typo_suggestions":false}}})";
  }
  // Waits until `count` searches are registered; they are, as soon as their
  // calls have arrived, long before a thread takes them.
  bool registered(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (service_->searches().running() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(SearchQueueTest, SearchesCancelledWhileTheyWaitNeverRunAndOtherCommandsGoOn) {
  constexpr int kSearches = 40;
  HeldSearchPool held(runtime_);
  std::vector<Sent> searches;
  for (int i = 0; i < kSearches; ++i) {
    // One window each, so that none supersedes another.
    const std::string n = std::to_string(i);
    searches.push_back(send("search_entries", search("s" + n), "window" + n));
  }
  EXPECT_TRUE(registered(kSearches));
  for (int i = 0; i < kSearches; ++i) {
    auto cancelled = data("cancel_search", "\"s" + std::to_string(i) + "\"");
    ASSERT_TRUE(cancelled.answer) << i;
    EXPECT_TRUE(cancelled.answer->resolved) << cancelled.answer->json;
  }
  // Blocking work of other commands does not queue behind the searches.
  auto groups = data("list_groups", R"({"after":null,"limit":5})");
  ASSERT_TRUE(groups.answer) << "a list waited for the searches";
  EXPECT_TRUE(groups.answer->resolved) << groups.answer->json;
  held.release();
  int ran = 0;
  for (auto& sent : searches) {
    auto got = wait(sent);
    ASSERT_TRUE(got.answer);
    if (got.answer->resolved) {
      ++ran;
      continue;
    }
    EXPECT_EQ(got.code(), "cancelled");
  }
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(service_->searches().running(), 0u);
}

TEST_F(SearchQueueTest, AWindowsNextSearchSupersedesItsSearchesThatStillWait) {
  struct Row {
    const char* id;
    const char* window;
    bool runs;
  };
  const Row rows[] = {
      {"a", "main", false},
      {"al", "main", false},
      {"elsewhere", "side", true},
      {"alp", "main", true},
  };
  HeldSearchPool held(runtime_);
  std::vector<Sent> searches;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    searches.push_back(send("search_entries", search(rows[i].id), rows[i].window));
    // One keystroke after the other, as a user types.
    ASSERT_TRUE(registered(i + 1)) << rows[i].id;
  }
  held.release();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto got = wait(searches[i]);
    ASSERT_TRUE(got.answer) << rows[i].id;
    if (rows[i].runs) {
      ASSERT_TRUE(got.answer->resolved) << got.answer->json;
      EXPECT_FALSE(got.value()["data"]["hits"].empty()) << rows[i].id;
    } else {
      EXPECT_EQ(got.code(), "cancelled") << rows[i].id;
      EXPECT_EQ(got.value()["message"], "Операция отменена");
    }
  }
  EXPECT_EQ(service_->searches().running(), 0u);
}

}  // namespace
}  // namespace vorlane_desktop::testing
