#include "vorlane_modules/leases/lease_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace vorlane_modules::leases {
namespace {

using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;

ModuleRef ref_of(const std::string& version, char hash = 'a', const std::string& target = "any") {
  return ModuleRef{*ModuleId::from_str("reader.basic"),
                   *vorlane_module_contracts::semver::Version::parse(version), target,
                   std::string(64, hash)};
}

TEST(LeaseRegistryTest, CountsEachLeaseAndDropsTheEntryWithTheLast) {
  LeaseRegistry leases;
  const auto ref = ref_of("1.0.0");
  std::optional<ModuleLease> first = leases.acquire(ref, "/root/v1");
  std::optional<ModuleLease> second = leases.acquire(ref, "/root/v1");
  EXPECT_EQ(leases.count(ref), 2u);
  EXPECT_EQ(first->module_ref, ref);
  EXPECT_EQ(first->root, "/root/v1");
  EXPECT_EQ(first->token->module_ref(), ref);

  first.reset();
  EXPECT_TRUE(leases.contains(ref));
  EXPECT_EQ(leases.count(ref), 1u);
  second.reset();
  EXPECT_FALSE(leases.contains(ref));
  EXPECT_EQ(leases.leased_versions(), 0u);
}

// Copies of one lease share its token: one count until the last copy goes.
TEST(LeaseRegistryTest, CopiesOfOneLeaseHoldOneCount) {
  LeaseRegistry leases;
  const auto ref = ref_of("1.0.0");
  auto lease = std::make_optional(leases.acquire(ref, "/root/v1"));
  auto copy = std::make_optional(*lease);
  EXPECT_EQ(leases.count(ref), 1u);
  lease.reset();
  EXPECT_TRUE(leases.contains(ref));
  copy.reset();
  EXPECT_FALSE(leases.contains(ref));
}

TEST(LeaseRegistryTest, OtherVersionsTargetsAndHashesAreCountedApart) {
  LeaseRegistry leases;
  const auto lease = leases.acquire(ref_of("1.0.0"), "/root/v1");
  for (const auto& other :
       {ref_of("1.1.0"), ref_of("1.0.0", 'b'), ref_of("1.0.0", 'a', "x86_64-unknown-linux-gnu"),
        ref_of("1.0.0+build.7")}) {
    EXPECT_FALSE(leases.contains(other)) << other.version.text();
  }
  EXPECT_TRUE(leases.contains(ref_of("1.0.0")));
}

// The token keeps the table alive: a lease outliving its registry (and so
// the module manager that owned it) still gives its count back.
TEST(LeaseRegistryTest, LeaseDroppedAfterTheRegistryReturnsItsCount) {
  std::optional<ModuleLease> lease;
  std::optional<LeaseRegistry> copy;
  {
    LeaseRegistry leases;
    lease = leases.acquire(ref_of("1.0.0"), "/root/v1");
    copy = leases;
  }
  EXPECT_TRUE(copy->contains(ref_of("1.0.0")));
  lease.reset();
  EXPECT_FALSE(copy->contains(ref_of("1.0.0")));

  auto orphan = std::make_optional(LeaseRegistry().acquire(ref_of("2.0.0"), "/root/v2"));
  orphan.reset();  // no registry handle left at all: must not fail
}

}  // namespace
}  // namespace vorlane_modules::leases
