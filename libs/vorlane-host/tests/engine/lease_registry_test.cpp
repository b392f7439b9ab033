/*
 * Checks the bookkeeping that keeps a dictionary version from being deleted while it is in use.
 * Leases and delete reservations are objects that give their claim back when destroyed, so the
 * tests steer them with scopes and reset. Article leases are held by the registry itself under a
 * token, until they are released or pushed out by newer ones.
 */
#include "vorlane_host/leases/lease_registry.hpp"

#include <gtest/gtest.h>

namespace vorlane_host::leases {
namespace {

// Two versions of the same dictionary: leases are counted per version, so a claim on one leaves
// the other free.
const VersionKey kA{"dict", "v1"};
const VersionKey kB{"dict", "v2"};

TEST(LeaseRegistry, LeasesAndReservationsExcludeEachOther) {
  auto registry = LeaseRegistry::create();
  // The optional lets the test end this lease at a chosen point.
  std::optional<VersionLease> first(registry->acquire(kA).value());
  {
    auto second = registry->acquire(kA);
    ASSERT_TRUE(second);
    EXPECT_EQ(registry->lease_count(kA), 2u);
  }
  EXPECT_EQ(registry->lease_count(kA), 1u);
  // A single remaining lease is enough to refuse the reservation.
  EXPECT_FALSE(registry->reserve_delete(kA));
  first.reset();
  auto reservation = registry->reserve_delete(kA);
  ASSERT_TRUE(reservation);
  EXPECT_FALSE(registry->reserve_delete(kA)) << "reserved once";
  auto refused = registry->acquire(kA);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "version_unavailable");
  EXPECT_EQ(refused.error().message, "Версия словаря уже удаляется");
  EXPECT_EQ(registry->article("t", kA, {}).error().code, "version_unavailable");
  // Dropping the reservation without deleting anything makes the version available again.
  reservation.reset();
  EXPECT_TRUE(registry->acquire(kA));
}

TEST(LeaseRegistry, ArticleLeasesAdmitOnlyTheirResources) {
  auto registry = LeaseRegistry::create();
  ASSERT_TRUE(registry->article("token", kA, {"r1"}));
  EXPECT_FALSE(registry->can_delete(kA)) << "an open article leases its version";
  {
    // Opening a resource takes a second lease of its own beside the article's, and gives it back
    // at the end of the block.
    auto resource = registry->resource("token", "r1");
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->first, kA);
    EXPECT_EQ(registry->lease_count(kA), 2u);
  }
  EXPECT_EQ(registry->lease_count(kA), 1u);
  EXPECT_EQ(registry->resource("token", "r2").error().code, "resource_not_allowed");
  // Releasing twice or with an unknown token does nothing, so a caller need not track whether an
  // article is still open.
  registry->release("token");
  registry->release("token");
  registry->release("unknown");
  EXPECT_TRUE(registry->can_delete(kA));
  auto expired = registry->resource("token", "r1");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().code, "lease_expired");
  EXPECT_EQ(expired.error().message, "Статья уже закрыта; откройте её повторно");
}

TEST(LeaseRegistry, ListsLeaseAllOrNothing) {
  auto registry = LeaseRegistry::create();
  // The reserved version is second in the list, so the refusal comes after the first has been
  // leased and must be undone.
  auto reservation = registry->reserve_delete(kB);
  ASSERT_TRUE(reservation);
  std::vector<vorlane_storage::catalog::CatalogVersion> versions = {
      {"dict", "v1", "", ""}, {"dict", "v2", "", ""}, {"other", "v1", "", ""}};
  auto refused = registry->acquire_all(versions);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "version_unavailable");
  EXPECT_EQ(registry->lease_count(kA), 0u) << "the first lease was given back";
  auto none = registry->acquire_all({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(LeaseRegistry, OpenArticlesAreCappedOldestFirst) {
  auto registry = LeaseRegistry::create();
  for (std::size_t i = 0; i < kMaxArticleLeases; ++i)
    ASSERT_TRUE(registry->article("t" + std::to_string(i), kA, {"r"}));
  EXPECT_EQ(registry->open_articles(), kMaxArticleLeases);
  EXPECT_EQ(registry->lease_count(kA), kMaxArticleLeases);
  // This use does not save "t0" from being pushed out next: age counts from the opening of an
  // article, not from its last use.
  EXPECT_TRUE(registry->resource("t0", "r")) << "still open at the cap";
  ASSERT_TRUE(registry->article("one-more", kB, {"r"}));
  EXPECT_EQ(registry->open_articles(), kMaxArticleLeases);
  EXPECT_EQ(registry->resource("t0", "r").error().code, "lease_expired") << "the oldest went";
  EXPECT_TRUE(registry->resource("t1", "r"));
  EXPECT_TRUE(registry->resource("one-more", "r"));
  // The new article leases the other version, so the count here falls by exactly the one pushed
  // out.
  EXPECT_EQ(registry->lease_count(kA), kMaxArticleLeases - 1);
}

}  // namespace
}  // namespace vorlane_host::leases
