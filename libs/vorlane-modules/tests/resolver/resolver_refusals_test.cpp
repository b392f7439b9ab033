/*
 * Runs the resolver's update, rollback and search entry points on small in-memory catalogs and
 * registries and compares the error code and full message of each refusal. The bulk of the cases
 * are rows of one table, whose closures hold their own inputs and run one by one in a single loop.
 * The remaining tests cover what the table can't: error details, limits seen from the accepted
 * side, and a guard that needs a direct call of Solver. Messages are compared as whole strings, so
 * rewording one in the resolver means changing it here too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "resolver_fixture.hpp"
#include "vorlane_modules/resolver/resolve.hpp"
#include "vorlane_modules/resolver/solver.hpp"

namespace vorlane_modules::resolver::testing {
namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::UpdatePlan;

// Stored and catalog lists share this message, so a test that wants to know which limit tripped
// has to overfill one side while the other stays within bounds.
constexpr const char* kTooManyVersions = "Слишком много версий для одного плана";

// The plan is dereferenced in the failure message alone, where it does hold a value. A failed
// ASSERT leaves just this helper, so the calling test goes on, which lets the table report its
// later rows.
void expect_refusal(const Result<UpdatePlan>& plan, const std::string& code,
                    const std::string& message) {
  ASSERT_FALSE(plan) << next_text(*plan);
  EXPECT_EQ(plan.error().code, code);
  EXPECT_EQ(plan.error().message, message);
}

// Takes a copy, so one base entry can serve several rows. The reference stays as it was; the
// manifest alone gains the permission.
CatalogEntry with_permission(CatalogEntry e, std::string permission) {
  e.manifest.permissions.push_back(std::move(permission));
  return e;
}

// Changes the reference and leaves the version in the manifest, so the two disagree.
CatalogEntry with_ref_version(CatalogEntry e, const std::string& version) {
  e.module_ref.version = v(version);
  return e;
}

// Changes the manifest but not the reference, so the result and its original are two descriptions
// of one reference.
CatalogEntry described(CatalogEntry e, std::string description) {
  e.manifest.description = std::move(description);
  return e;
}

// A request for app, which needs `a` and `b`; every `b` needs a `c` that is
// never offered, so each pair of `a` and `b` is tried before giving up.
ModuleCatalogSnapshot exploding_catalog() {
  // With 100 versions of each, there are 100 × 100 = 10,000 pairs, so the limit of 4,096 trials is
  // passed well before the pairs run out.
  std::vector<CatalogEntry> entries{entry(kApp, "1.0.0", {{"ru.ex.a", "*"}, {"ru.ex.b", "*"}})};
  for (int i = 0; i < 100; ++i) {
    entries.push_back(entry("ru.ex.a", "1.0." + std::to_string(i)));
    entries.push_back(entry("ru.ex.b", "1.0." + std::to_string(i), {{"ru.ex.c", ">=5"}}));
  }
  // The module does exist, at 1.0.0, so it is the range >=5 that fails and not a missing id.
  entries.push_back(entry("ru.ex.c", "1.0.0"));
  return offered(std::move(entries));
}

// `count` active modules, the requested app among them.
registry::RegistrySnapshot many_active(int count) {
  std::vector<CatalogEntry> entries{entry(kApp, "1.0.0")};
  std::vector<std::string> ids{kApp};
  // Starts at 1 because app already takes one place: a count of 129 gives app and ru.m1.x to
  // ru.m128.x.
  for (int i = 1; i < count; ++i) {
    ids.push_back("ru.m" + std::to_string(i) + ".x");
    entries.push_back(entry(ids.back(), "1.0.0"));
  }
  return stored(std::move(entries), ids);
}

// One row of the table. Nothing is resolved while the table is built; `run` does it when the loop
// reaches the row.
struct Refusal {
  const char* name;
  std::function<Result<UpdatePlan>()> run;
  const char* code;
  const char* message;
};

std::vector<Refusal> refusals() {
  const auto core = this_core();
  auto update = [core](UpdateRequest r, registry::RegistrySnapshot s, ModuleCatalogSnapshot c) {
    // Captures by value because r, s and c are parameters of the outer lambda and end when it
    // returns, long before the closure is called.
    return [=] { return resolve_update(r, s, c, core); };
  };
  auto rollback = [core](UpdateRequest r, registry::RegistrySnapshot s) {
    return [=] { return resolve_rollback(r, s, core); };
  };
  // The plain entry that rows copy and then spoil in one respect.
  auto app = entry(kApp, "1.0.0");
  // Some rows depend on exact values. The row on the last rejection offers 2.0.0 ahead of 1.0.0
  // and still expects the error of 2.0.0, so the order is that of the references and not of the
  // offer. In the row on moving below the active version, the stored 1.0.0 would satisfy <1.2 but
  // lies below the active 1.2.0. The download sizes are 2 and 2^64 - 2, whose sum 2^64 is one more
  // than 64 bits can hold.
  return {
      {"an exact version below the active one in update mode",
       update(request(kApp, "1.0.0"), stored({entry(kApp, "2.0.0"), app}, {kApp}), offered({})),
       "module_downgrade_requires_rollback",
       "Более старая версия устанавливается через явный откат"},
      {"a reference that disagrees with its manifest",
       update(request(kApp), stored({}), offered({with_ref_version(app, "1.0.1")})),
       "module_catalog_entry_invalid", "Manifest и ссылка каталога не совпадают"},
      {"one build with two hashes in the catalog",
       update(request(kApp), stored({}), offered({app, entry(kApp, "1.0.0", {}, 'b')})),
       "module_version_conflict", "Одна версия опубликована с разными хешами"},
      {"one build stored with one hash and offered with another",
       update(request(kApp), stored({app}), offered({entry(kApp, "1.0.0", {}, 'b')})),
       "module_version_conflict", "Одна версия опубликована с разными хешами"},
      {"one reference with two manifests",
       update(request(kApp), stored({app}), offered({described(app, "other")})),
       "module_catalog_entry_invalid", "Одна ссылка описана разными manifest"},
      {"nothing offered for the requested module",
       update(request(kApp), stored({}), offered({entry(kLib, "1.0.0")})),
       "module_version_unavailable", "Нет совместимой выбранной версии модуля"},
      {"the requested exact version is not offered",
       update(request(kApp, "1.1.0"), stored({}), offered({app})), "module_version_unavailable",
       "Нет совместимой выбранной версии модуля"},
      {"only a pre-release is offered",
       update(request(kApp), stored({}), offered({entry(kApp, "1.0.0-rc.1")})),
       "module_version_unavailable", "Нет совместимой выбранной версии модуля"},
      {"a rollback to a version only the catalog has",
       rollback(request(kApp, "0.9.0"), stored({app}, {kApp})), "module_version_unavailable",
       "Нет совместимой выбранной версии модуля"},
      {"every version incompatible: the last rejection in reference order",
       update(request(kApp), stored({}),
              offered({with_permission(entry(kApp, "2.0.0"), "no.such.permission"),
                       needs_newer_core(app)})),
       "permission_denied", "Модулю недоступно запрошенное разрешение"},
      {"an incompatible Core", update(request(kApp), stored({}), offered({needs_newer_core(app)})),
       "core_version_too_old", "Нужна более новая версия Core"},
      {"two modules that need each other",
       update(
           request(kApp), stored({}),
           offered({entry(kApp, "1.0.0", {{kLib, "^1"}}), entry(kLib, "1.0.0", {{kApp, "^1"}})})),
       "module_dependency_cycle", "Зависимости содержат цикл или неразрешимый набор"},
      {"a range nothing satisfies",
       update(request(kApp), stored({}),
              offered({entry(kApp, "1.0.0", {{kLib, "^2"}}), entry(kLib, "1.0.0")})),
       "module_dependency_conflict", "Совместимый набор зависимостей не найден"},
      {"a dependency neither active nor offered",
       update(request(kApp), stored({}), offered({entry(kApp, "1.0.0", {{kLib, "^1"}})})),
       "module_dependency_conflict", "Совместимый набор зависимостей не найден"},
      {"a pre-release dependency without the allowance",
       update(
           request(kApp), stored({}),
           offered({entry(kApp, "1.0.0", {{kLib, ">=1.1.0-alpha"}}), entry(kLib, "1.1.0-beta")})),
       "module_dependency_conflict", "Совместимый набор зависимостей не найден"},
      {"an update never moves a dependency below its active version",
       update(request(kApp), stored({entry(kLib, "1.2.0"), entry(kLib, "1.0.0")}, {kLib}),
              offered({entry(kApp, "1.0.0", {{kLib, "<1.2"}})})),
       "module_dependency_conflict", "Совместимый набор зависимостей не найден"},
      {"download sizes beyond 64 bits",
       update(
           request(kApp), stored({}),
           offered({entry(kApp, "1.0.0", {{kLib, "^1"}}, 'a', 2),
                    entry(kLib, "1.0.0", {}, 'a', std::numeric_limits<std::uint64_t>::max() - 1)})),
       "module_oversize", "Суммарный размер скачивания превышен"},
      {"a rollback without a version", rollback(request(kApp), stored({app}, {kApp})),
       "module_rollback_version_required", "Выберите сохранённую версию для отката"},
      {"more than 128 modules to decide", update(request(kApp), many_active(129), offered({})),
       "module_resolver_limit", "Слишком много связанных модулей"},
      {"more than 4,096 candidate trials", update(request(kApp), stored({}), exploding_catalog()),
       "module_resolver_limit", "Превышена сложность разрешения зависимостей"},
  };
}

TEST(ResolverRefusalsTest, RefusalsTable) {
  for (const auto& r : refusals()) {
    // The rows share the assertion lines in expect_refusal, so the name is what tells them apart
    // in a failure.
    SCOPED_TRACE(r.name);
    expect_refusal(r.run(), r.code, r.message);
  }
}

// Callers can read the missing requirement from the details without parsing the message. Comparing
// the whole compact JSON also catches an additional key.
TEST(ResolverRefusalsTest, RejectionKeepsTheRefusedRequirement) {
  auto plan = resolve_update(request(kApp), stored({}),
                             offered({needs_newer_core(entry(kApp, "1.0.0"))}), this_core());
  ASSERT_FALSE(plan);
  EXPECT_EQ(vorlane_model::json::to_compact(plan.error().details), R"({"requirement":"9.0.0"})");
}

// The accepted side of the limit whose refusal at 129 is a table row. The plan keeps the 127 other
// active modules beside app, hence 128 in `next`.
TEST(ResolverRefusalsTest, AtMost128ModulesAreDecided) {
  auto plan = resolve_update(request(kApp), many_active(128), offered({}), this_core());
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(plan->next.size(), 128U);
}

TEST(ResolverRefusalsTest, AnUnreadableRequirementOfASelectedEntry) {
  // The compatibility check refuses such manifests before the search, so
  // the search's own guard is reached only directly.
  auto app = entry(kApp, "1.0.0", {{kLib, "not a range"}});
  // The candidates hold pointers to `app`, which therefore has to outlive the solver.
  Solver solver{.request = request(kApp), .active = {}, .candidates = {{id_of(kApp), {&app}}}};
  // App is already selected, so the search goes on to its dependencies. kLib has no candidates
  // here, yet the unreadable range is what gets reported.
  auto outcome = solver.search(Selection{{id_of(kApp), &app}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, "invalid_version_range");
  EXPECT_EQ(outcome.error().message, "Некорректный диапазон зависимости");
}

// Gives major.0.0 up to major.0.(count - 1). Different majors keep the stored and offered sets
// apart.
std::vector<CatalogEntry> versions_of(const std::string& id, int major, std::size_t count) {
  std::vector<CatalogEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(entry(id, std::to_string(major) + ".0." + std::to_string(i)));
  }
  return out;
}

// Stored and catalog entries are bounded each on its own, so a full catalog
// still plans beside as many stored versions.
TEST(ResolverRefusalsTest, EntryLimitsOnBothSides) {
  const auto core = this_core();
  auto full_stored = stored(versions_of(kApp, 1, kMaxStoredEntries), {kApp});
  auto full_catalog = offered(versions_of(kApp, 2, kMaxCatalogEntries));
  auto both = resolve_update(request(kApp), full_stored, full_catalog, core);
  ASSERT_TRUE(both) << both.error().text();
  // The patch number is the count less one, so 4095 also pins the catalog limit at 4,096 entries
  // and shows that the newest one wins.
  EXPECT_EQ(next_text(*both), "ru.ex.app@2.0.4095");
  EXPECT_TRUE(resolve_update(request(kApp), full_stored, offered({}), core));
  EXPECT_TRUE(resolve_update(request(kApp), stored({}), full_catalog, core));

  // The extra entry goes onto a copy that was exactly full, so this is the smallest list over the
  // limit; the catalog is empty and can't be the cause.
  auto over_stored = full_stored;
  over_stored.entries.push_back(entry(kApp, "3.0.0"));
  expect_refusal(resolve_update(request(kApp), over_stored, offered({}), core),
                 "module_resolver_limit", kTooManyVersions);
  auto over_catalog = full_catalog;
  // Refused before anything else, even this entry's disagreeing reference.
  over_catalog.entries.push_back(with_ref_version(entry(kApp, "3.0.0"), "3.0.1"));
  expect_refusal(resolve_update(request(kApp), stored({}), over_catalog, core),
                 "module_resolver_limit", kTooManyVersions);
}

}  // namespace
}  // namespace vorlane_modules::resolver::testing
