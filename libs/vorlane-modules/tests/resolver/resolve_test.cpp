/*
 * Checks how an update or rollback request is turned into a plan, and when such a plan may still
 * be used. The table test feeds stored versions, an offered catalog and a request to the resolver,
 * then compares the next set, the downloads and the reused versions as short texts. A rollback
 * works from stored versions alone, while an update may also download from the catalog. Separate
 * tests cover the check of a plan against a newer snapshot and the search for dependency cycles.
 */
#include "vorlane_modules/resolver/resolve.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolver_fixture.hpp"
#include "vorlane_modules/resolver/dependency_cycle.hpp"
#include "vorlane_modules/resolver/plan_base.hpp"

namespace vorlane_modules::resolver::testing {
namespace {

// Keeps the order of the list, so the comparison also fixes the order in which the plan names its
// modules. An empty list gives an empty text, which is how the table says that nothing is
// downloaded or reused.
std::string refs_text(const std::vector<ModuleRef>& refs) {
  std::string out;
  for (const auto& ref : refs)
    out += (out.empty() ? "" : " ") + ref.id.str() + "@" + ref.version.text();
  return out;
}

// Reduces entries to their references for the table; sizes and hashes are not compared here, which
// is why the whole entry has a test of its own.
std::string downloads_text(const vorlane_module_contracts::manifest::UpdatePlan& plan) {
  std::vector<ModuleRef> refs;
  for (const auto& e : plan.downloads) refs.push_back(e.module_ref);
  return refs_text(refs);
}

struct Case {
  const char* name;
  registry::RegistrySnapshot snapshot;
  ModuleCatalogSnapshot catalog;
  UpdateRequest request;
  // Selects resolve_rollback, which takes no catalog; those cases offer an empty one just to fill
  // the field.
  bool rollback;
  // The complete set after the change, including active modules that stay as they are. The texts
  // in downloads and reused split this set into what must be fetched and what is already stored.
  const char* next;
  const char* downloads;
  const char* reused;
  // Sum of the archive sizes in downloads; reused versions add nothing. Entries are 100 bytes
  // unless a case says otherwise, so an app of 7 and a library of 5 give 12.
  std::uint64_t download_bytes;
};

// The requested module and its dependencies follow different preferences. The requested one goes
// to the newest admitted version, wherever it comes from. A dependency keeps its active version if
// that fits, then takes the newest stored one that fits, and is downloaded last. With library
// 1.0.0 active and >=1.1 required, stored 1.2.0 therefore wins over offered 1.3.0.
std::vector<Case> cases() {
  // If a version's dependencies cannot be met, the next older one is tried: app 2.0.0 needs
  // library ^2, which nobody has, so 1.5.0 with ^1 is taken. Of two versions equal but for build
  // metadata, b2 goes before b10 because the metadata compares as text. In the last case library
  // 1.2.0 is active but the older app needs <1.2, so the rollback moves the library to 1.0.0.
  return {
      {"install picks the newest offered version", stored({}),
       offered({entry(kApp, "1.0.0"), entry(kApp, "1.1.0", {}, 'a', 30)}), request(kApp), false,
       "ru.ex.app@1.1.0", "ru.ex.app@1.1.0", "", 30},
      {"update picks the newest even when an older one is stored",
       stored({entry(kApp, "1.0.0")}, {kApp}), offered({entry(kApp, "1.2.0")}), request(kApp),
       false, "ru.ex.app@1.2.0", "ru.ex.app@1.2.0", "", 100},
      {"an active dependency stays when it satisfies the new requirement",
       stored({entry(kApp, "1.0.0", {{kLib, "^1"}}), entry(kLib, "1.1.0")}, {kApp, kLib}),
       offered({entry(kApp, "2.0.0", {{kLib, "^1.0"}}), entry(kLib, "1.5.0")}), request(kApp),
       false, "ru.ex.app@2.0.0 ru.ex.lib@1.1.0", "ru.ex.app@2.0.0", "ru.ex.lib@1.1.0", 100},
      {"the newest unsatisfiable version falls back to the next older one",
       stored({entry(kApp, "1.0.0", {{kLib, "^1"}}), entry(kLib, "1.0.0")}, {kApp, kLib}),
       offered({entry(kApp, "2.0.0", {{kLib, "^2"}}), entry(kApp, "1.5.0", {{kLib, "^1"}})}),
       request(kApp), false, "ru.ex.app@1.5.0 ru.ex.lib@1.0.0", "ru.ex.app@1.5.0",
       "ru.ex.lib@1.0.0", 100},
      {"the fallback may keep the active version",
       stored({entry(kApp, "1.0.0"), entry(kLib, "1.0.0")}, {kApp, kLib}),
       offered({entry(kApp, "2.0.0", {{kLib, "^2"}})}), request(kApp), false,
       "ru.ex.app@1.0.0 ru.ex.lib@1.0.0", "", "ru.ex.app@1.0.0 ru.ex.lib@1.0.0", 0},
      {"a dependency forced off its active version prefers the newest stored one",
       stored({entry(kLib, "1.0.0"), entry(kLib, "1.1.0"), entry(kLib, "1.2.0")}, {kLib}),
       offered({entry(kApp, "1.0.0", {{kLib, ">=1.1"}}), entry(kLib, "1.3.0")}), request(kApp),
       false, "ru.ex.app@1.0.0 ru.ex.lib@1.2.0", "ru.ex.app@1.0.0", "ru.ex.lib@1.2.0", 100},
      {"catalog-only dependencies are downloaded, newest first, in id order", stored({}),
       offered({entry(kLib, "1.0.0"), entry(kLib, "1.4.0", {}, 'a', 5),
                entry(kApp, "1.0.0", {{kLib, "^1"}}, 'a', 7)}),
       request(kApp), false, "ru.ex.app@1.0.0 ru.ex.lib@1.4.0", "ru.ex.app@1.0.0 ru.ex.lib@1.4.0",
       "", 12},
      {"an exact version change takes that version, not the newest",
       stored({entry(kApp, "1.0.0")}, {kApp}),
       offered({entry(kApp, "1.1.0"), entry(kApp, "1.2.0")}), request(kApp, "1.1.0"), false,
       "ru.ex.app@1.1.0", "ru.ex.app@1.1.0", "", 100},
      {"a pre-release is passed over by default", stored({}),
       offered({entry(kApp, "1.0.0"), entry(kApp, "1.1.0-beta.1")}), request(kApp), false,
       "ru.ex.app@1.0.0", "ru.ex.app@1.0.0", "", 100},
      {"a pre-release is chosen when allowed", stored({}),
       offered({entry(kApp, "1.0.0"), entry(kApp, "1.1.0-beta.1")}), request(kApp, {}, true), false,
       "ru.ex.app@1.1.0-beta.1", "ru.ex.app@1.1.0-beta.1", "", 100},
      {"the allowance covers dependencies too", stored({}),
       offered({entry(kApp, "1.0.0", {{kLib, ">=1.1.0-alpha"}}), entry(kLib, "1.1.0-beta")}),
       request(kApp, {}, true), false, "ru.ex.app@1.0.0 ru.ex.lib@1.1.0-beta",
       "ru.ex.app@1.0.0 ru.ex.lib@1.1.0-beta", "", 200},
      {"an active pre-release stays admitted", stored({entry(kLib, "2.0.0-rc.1")}, {kLib}),
       offered({entry(kApp, "1.0.0", {{kLib, "^2.0.0-rc.1"}})}), request(kApp), false,
       "ru.ex.app@1.0.0 ru.ex.lib@2.0.0-rc.1", "ru.ex.app@1.0.0", "ru.ex.lib@2.0.0-rc.1", 100},
      {"an incompatible newest version is skipped", stored({}),
       offered({entry(kApp, "1.0.0"), needs_newer_core(entry(kApp, "2.0.0"))}), request(kApp),
       false, "ru.ex.app@1.0.0", "ru.ex.app@1.0.0", "", 100},
      {"equal precedence: the greater build metadata first", stored({}),
       offered({entry(kApp, "1.0.0+b2"), entry(kApp, "1.0.0+b10")}), request(kApp), false,
       "ru.ex.app@1.0.0+b2", "ru.ex.app@1.0.0+b2", "", 100},
      {"an exact request matches build metadata too", stored({}),
       offered({entry(kApp, "1.0.0+b2"), entry(kApp, "1.0.0+b10")}), request(kApp, "1.0.0+b10"),
       false, "ru.ex.app@1.0.0+b10", "ru.ex.app@1.0.0+b10", "", 100},
      {"a version both stored and offered is reused", stored({entry(kApp, "1.0.0")}),
       offered({entry(kApp, "1.0.0")}), request(kApp), false, "ru.ex.app@1.0.0", "",
       "ru.ex.app@1.0.0", 0},
      {"a rollback returns to a stored older version",
       stored({entry(kApp, "1.0.0"), entry(kApp, "2.0.0")}, {kApp}), offered({}),
       request(kApp, "1.0.0"), true, "ru.ex.app@1.0.0", "", "ru.ex.app@1.0.0", 0},
      {"a rollback admits a stored pre-release",
       stored({entry(kApp, "2.0.0"), entry(kApp, "1.0.0-rc.1")}, {kApp}), offered({}),
       request(kApp, "1.0.0-rc.1"), true, "ru.ex.app@1.0.0-rc.1", "", "ru.ex.app@1.0.0-rc.1", 0},
      {"a rollback may move a dependency below its active version",
       stored({entry(kLib, "1.2.0"), entry(kLib, "1.0.0"), entry(kApp, "2.0.0", {{kLib, "^1"}}),
               entry(kApp, "1.0.0", {{kLib, "<1.2"}})},
              {kLib, kApp}),
       offered({}), request(kApp, "1.0.0"), true, "ru.ex.app@1.0.0 ru.ex.lib@1.0.0", "",
       "ru.ex.app@1.0.0 ru.ex.lib@1.0.0", 0},
  };
}

TEST(ResolveTest, CasesTable) {
  const auto core = this_core();
  for (const auto& c : cases()) {
    // Adds the case name to a failure, since all cases share the same expectations.
    SCOPED_TRACE(c.name);
    auto plan = c.rollback ? resolve_rollback(c.request, c.snapshot, core)
                           : resolve_update(c.request, c.snapshot, c.catalog, core);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(next_text(*plan), c.next);
    EXPECT_EQ(downloads_text(*plan), c.downloads);
    EXPECT_EQ(refs_text(plan->reused), c.reused);
    EXPECT_EQ(plan->download_bytes, c.download_bytes);
    EXPECT_EQ(plan->base_revision, c.snapshot.revision);
    // A rollback consults no catalog, so its plan has 0 here; an update records the revision of
    // the catalog it chose from.
    EXPECT_EQ(plan->catalog_revision, c.rollback ? 0U : c.catalog.revision);
    // The base revision and the previous set are copied from the snapshot, so that a later check
    // can tell whether the active set has changed since.
    EXPECT_EQ(plan->previous, c.snapshot.active);
  }
}

TEST(ResolveTest, DownloadsCarryTheWholeOfferedEntry) {
  // The hash and the size both differ from the fixture's defaults, so an entry put together from
  // the reference or from defaults would not compare equal.
  auto lib = entry(kLib, "1.0.0", {}, 'b', 9);
  auto plan = resolve_update(request(kApp), stored({}),
                             offered({entry(kApp, "1.0.0", {{kLib, "^1"}}), lib}), this_core());
  ASSERT_TRUE(plan) << plan.error().text();
  ASSERT_EQ(plan->downloads.size(), 2U);
  // Downloads are in id order, which puts the library after the app, at index 1.
  EXPECT_EQ(plan->downloads[1], lib);
}

TEST(ValidatePlanBaseTest, OnlyTheSameRevisionAndActiveSetPass) {
  auto snapshot = stored({entry(kApp, "1.0.0")}, {kApp}, 3);
  auto plan =
      *resolve_update(request(kApp), snapshot, offered({entry(kApp, "1.1.0")}), this_core());
  EXPECT_TRUE(validate_plan_base(plan, snapshot));

  // The two copies separate the two conditions. This one has the same set under a higher revision,
  // and the other keeps revision 3 but has one hash changed, so checking just one of the two would
  // let a stale plan through.
  auto raised = snapshot;
  raised.revision = 4;  // a commit that left the set as it was
  auto moved = snapshot;
  moved.active.begin()->second.archive_sha256 = std::string(64, 'f');
  for (const auto& fresh : {raised, moved}) {
    auto stale = validate_plan_base(plan, fresh);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, "module_plan_stale");
    EXPECT_EQ(stale.error().message, "Активный набор изменился; рассчитайте новый план");
  }
}

TEST(HasCycleTest, SelfMutualAndAcyclicSets) {
  using Set = std::map<ModuleId, CatalogEntry>;
  EXPECT_FALSE(has_cycle(Set{}));
  EXPECT_TRUE(has_cycle(Set{{id_of(kApp), entry(kApp, "1.0.0", {{kApp, "^1"}})}}));
  // App needs the library and the library needs app, so following the dependencies leads back to
  // the start.
  EXPECT_TRUE(has_cycle(Set{{id_of(kApp), entry(kApp, "1.0.0", {{kLib, "^1"}})},
                            {id_of(kLib), entry(kLib, "1.0.0", {{kApp, "^1"}})}}));
  // A shared dependency and one outside the map are no cycle.
  EXPECT_FALSE(has_cycle(Set{{id_of(kApp), entry(kApp, "1.0.0", {{kLib, "^1"}, {"ru.ex.zz", "*"}})},
                             {id_of("ru.ex.b"), entry("ru.ex.b", "1.0.0", {{kLib, "^1"}})},
                             {id_of(kLib), entry(kLib, "1.0.0")}}));
}

}  // namespace
}  // namespace vorlane_modules::resolver::testing
