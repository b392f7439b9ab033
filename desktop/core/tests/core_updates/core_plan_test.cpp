/*
 * Puts candidate Core releases through the two checks that come before an update, and compares
 * each refusal by code and, where given, by message. validate_candidate weighs a candidate
 * descriptor against the running capabilities and a registry snapshot; plan applies the
 * candidate's rules too and then looks at the installed descriptor, the active jobs and the free
 * space. The helpers start from one valid descriptor or manifest as JSON, change a single point
 * and read the text back, so a row differs from an accepted case only in what its name says.
 * Snapshots are put together by hand, with no registry on disk.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "core_release_fixture.hpp"
#include "vorlane_desktop/core_updates/core_update_service.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

namespace vorlane_desktop::core_updates::testing {
namespace {

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_modules::registry::RegistrySnapshot;
using Service = CoreUpdateService;

// Shared by the rows for an equal version, an older one and another target: one text answers all
// three.
constexpr const char* kNotNewer =
    "Кандидат должен быть более новой версией Core для той же платформы";
constexpr std::uint64_t kMiB = 1'048'576;

// The change is made on the JSON value before it is dumped and parsed again. parse_descriptor must
// still accept the result, or the whole test program aborts; a wrong kind, a missing updater or a
// schema minimum of 0 gets through the parser and is left for the service to refuse.
CoreReleaseDescriptor descriptor(std::string_view version,
                                 const std::function<void(Value&)>& change = {}) {
  auto value = descriptor_value(version);
  // The default argument is an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (change) change(value);
  auto parsed = parse_descriptor(value.dump());
  if (!parsed) std::abort();
  return std::move(*parsed);
}

// A UI module asking for `ui_sdk`; the candidates offer UI SDK 1.0.0.
CatalogEntry ui_entry(std::string_view id, std::string_view ui_sdk, char hash = 'a') {
  // The id and the requirement are pasted in without escaping, so they must hold no quotes or
  // backslashes.
  const std::string text =
      R"({"manifest_version":1,"module_id":")" + std::string(id) +
      R"(","version":"1.0.0","kind":"ui","target":"any","requires":)"
      R"({"host_api":"^1.0","ui_sdk":")" +
      std::string(ui_sdk) +
      R"("},"entrypoint":"payload/panel.js","files":[],)"
      R"("provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
  auto manifest = vorlane_model::json::from_text<ModuleManifestV1>(text);
  if (!manifest) std::abort();
  auto module_id = ModuleId::from_str(id);
  auto version = vorlane_module_contracts::semver::Version::parse("1.0.0");
  // The character is repeated 64 times to make the archive hash. Passing 'b' gives a reference
  // that differs from the default one in its hash alone.
  ModuleRef ref{std::move(*module_id), *version, "any", std::string(64, hash)};
  return CatalogEntry{std::move(ref), std::move(*manifest), 10, ""};
}

// Active entries land both in the active map and in the list of registered entries; `others` are
// registered but not active. The revision 7 is what the plan test later expects as
// registry_revision.
RegistrySnapshot snapshot_of(std::vector<CatalogEntry> active,
                             std::vector<CatalogEntry> others = {}) {
  RegistrySnapshot snapshot{7, {}, {}};
  for (auto& entry : active) snapshot.active.emplace(entry.module_ref.id, entry.module_ref);
  snapshot.entries = std::move(others);
  snapshot.entries.insert(snapshot.entries.end(), active.begin(), active.end());
  return snapshot;
}

// A row without a message has only its code compared, because expect_error skips an empty message.
struct CandidateRow {
  const char* name;
  const char* running;
  CoreReleaseDescriptor candidate;
  RegistrySnapshot snapshot;
  const char* code;  // empty: accepted
  const char* message = "";
};

TEST(CorePlanTest, WhichCandidatesAreAccepted) {
  // Both places that name the target change together, so the descriptor does not contradict
  // itself.
  const auto other_target = [](Value& d) {
    d["target"] = d["capabilities"]["target"] = "riscv64-unknown-linux-gnu";
  };
  // Captures by value: the returned lambda outlives this call, and references to min and max would
  // dangle.
  const auto schemas = [](int min, int max) {
    return [=](Value& d) { d["schemas"] = {{"min", min}, {"max", max}}; };
  };
  // m.later is put into the active map with no entry behind it, while m.first is registered but
  // asks for UI SDK 2. The row expects core_module_missing, so a missing module outweighs an
  // incompatible one, even one whose id sorts earlier.
  auto unregistered = ui_entry("m.later", "^1");
  RegistrySnapshot missing_later = snapshot_of({ui_entry("m.first", "^2")});
  missing_later.active.emplace(unregistered.module_ref.id, unregistered.module_ref);
  // Registered, but under another archive hash than the active one.
  RegistrySnapshot other_hash = snapshot_of({}, {ui_entry("m.reader", "^1", 'b')});
  // The entry carries 64 times 'b', the active reference 64 times 'a'; id, version and target
  // agree. A lookup by id and version alone would find the entry and accept the candidate.
  other_hash.active.emplace(ui_entry("m.reader", "^1").module_ref.id,
                            ui_entry("m.reader", "^1").module_ref);
  // Build metadata counts in the order here, unlike in SemVer precedence: 0.5.0+b1 is newer than
  // 0.5.0. Of the schema ranges, 1 to 2 and 2 to 3 contain 2 and pass, while 3 to 4 and 1 to 1 do
  // not and fail. The incompatible modules are named in id order, m.alpha before m.zeta, though
  // the snapshot lists them the other way round, and m.ok is left out.
  const CandidateRow rows[] = {
      {"newer", "0.4.20", descriptor("0.5.0"), {}, ""},
      {"equal (rollback)", "0.5.0", descriptor("0.5.0"), {}, "core_version_mismatch", kNotNewer},
      {"older (rollback)", "0.5.1", descriptor("0.5.0"), {}, "core_version_mismatch", kNotNewer},
      {"release after its pre-release", "0.5.0-beta.1", descriptor("0.5.0"), {}, ""},
      {"pre-release after its release",
       "0.5.0",
       descriptor("0.5.0-beta.1"),
       {},
       "core_version_mismatch"},
      {"only build metadata, ordered after", "0.5.0", descriptor("0.5.0+b1"), {}, ""},
      {"only build metadata, ordered before",
       "0.5.0+b1",
       descriptor("0.5.0"),
       {},
       "core_version_mismatch"},
      {"another target",
       "0.4.20",
       descriptor("0.5.0", other_target),
       {},
       "core_version_mismatch",
       kNotNewer},
      {"no updater",
       "0.4.20",
       descriptor("0.5.0", [](Value& d) { d.erase("updater"); }),
       {},
       "core_updater_missing",
       "Нет metadata штатного updater"},
      {"invalid descriptor",
       "0.4.20",
       descriptor("0.5.0", [](Value& d) { d["kind"] = "x"; }),
       {},
       "core_descriptor_invalid"},
      {"schemas 1 to 2", "0.4.20", descriptor("0.5.0", schemas(1, 2)), {}, ""},
      {"schemas 2 to 3", "0.4.20", descriptor("0.5.0", schemas(2, 3)), {}, ""},
      {"schemas 3 to 4",
       "0.4.20",
       descriptor("0.5.0", schemas(3, 4)),
       {},
       "core_schema_incompatible",
       "Кандидат не поддерживает текущую схему профиля"},
      {"schemas 1 to 1",
       "0.4.20",
       descriptor("0.5.0", schemas(1, 1)),
       {},
       "core_schema_incompatible"},
      {"compatible modules", "0.4.20", descriptor("0.5.0"),
       snapshot_of({ui_entry("m.a", "^1"), ui_entry("m.b", "^1")}), ""},
      {"two incompatible modules", "0.4.20", descriptor("0.5.0"),
       snapshot_of({ui_entry("m.zeta", "^2"), ui_entry("m.ok", "^1"), ui_entry("m.alpha", "^3")}),
       "core_modules_incompatible",
       "Сначала обновите или явно отключите несовместимые модули: m.alpha, m.zeta"},
      {"missing after an incompatible one", "0.4.20", descriptor("0.5.0"), missing_later,
       "core_module_missing", "Активная версия модуля отсутствует в registry"},
      {"registered under another hash", "0.4.20", descriptor("0.5.0"), other_hash,
       "core_module_missing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result =
        Service::validate_candidate(row.candidate, capabilities(row.running), row.snapshot);
    if (*row.code == '\0') {
      EXPECT_TRUE(result) << result.error();
    } else {
      // Has to be an ASSERT, since error() is read next and a success holds none. A failure ends
      // the test, so the rows after it do not run.
      ASSERT_FALSE(result);
      expect_error(result.error(), row.code, row.message);
    }
  }
}

// Capturing by reference is enough, as descriptor calls the change before it returns.
CoreReleaseDescriptor with_bytes(std::string_view version, std::uint64_t bytes) {
  return descriptor(version, [&](Value& d) { d["artifact"]["bytes"] = bytes; });
}

TEST(CorePlanTest, APlanRecordsTheReplacementAndCopiesTheModuleSet) {
  auto snapshot = snapshot_of({ui_entry("m.b", "^1"), ui_entry("m.a", "^1")});
  // The free space is the exact minimum: twice the candidate plus the installed archive, 2 * 100 +
  // 80 = 280 MiB.
  const auto plan = Service::plan(with_bytes("0.5.0", 100 * kMiB), with_bytes("0.4.20", 80 * kMiB),
                                  capabilities("0.4.20"), snapshot, 0, 280 * kMiB);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->previous_build_id, "qa/0.4.20/" + std::string(40, 'a'));
  EXPECT_EQ(plan->next_build_id, "qa/0.5.0/" + std::string(40, 'a'));
  EXPECT_EQ(plan->previous_version, "0.4.20");
  EXPECT_EQ(plan->next_version, "0.5.0");
  EXPECT_EQ(plan->registry_revision, 7U);
  EXPECT_EQ(plan->download_bytes, 100 * kMiB);
  // The source map is emptied after a copy is taken. A plan that only referred to the snapshot
  // would now show no modules.
  const auto saved = snapshot.active;
  snapshot.active.clear();
  EXPECT_EQ(plan->module_set, saved);
  const std::string a = R"({"id":"m.a","version":"1.0.0","target":"any","archive_sha256":")" +
                        std::string(64, 'a') + "\"}";
  // The modules were given as m.b, m.a and are written in id order. In the text of `a` the id
  // starts at offset 7, after {"id":", so replacing three characters there yields the object for
  // m.b. 100 MiB is written as 104857600.
  const std::string expected = R"({"previous_build_id":"qa/0.4.20/)" + std::string(40, 'a') +
                               R"(","next_build_id":"qa/0.5.0/)" + std::string(40, 'a') +
                               R"(","previous_version":"0.4.20","next_version":"0.5.0",)"
                               R"("registry_revision":7,"module_set":{"m.a":)" +
                               a + R"(,"m.b":)" + std::string(a).replace(7, 3, "m.b") +
                               R"(},"download_bytes":104857600})";
  EXPECT_EQ(vorlane_model::json::to_compact(*plan), expected);
  // Cuts off the closing brace and adds a field the plan does not have: the reader passes over
  // unknown fields but refuses a plan whose required ones are missing.
  auto back = vorlane_model::json::from_text<CoreUpdatePlan>(
      expected.substr(0, expected.size() - 1) + R"(,"later":1})");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, *plan);
  EXPECT_FALSE(vorlane_model::json::from_text<CoreUpdatePlan>(R"({"previous_build_id":"x"})"));
}

struct PlanRow {
  const char* name;
  CoreReleaseDescriptor installed;
  std::uint64_t jobs;
  std::uint64_t free;
  const char* code;
  const char* message = "";
};

TEST(CorePlanTest, WhatAPlanRefuses) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // Rows that are not about space get the largest possible free space, so a lack of it cannot be
  // what refuses them. The installed descriptor must match the running 0.4.20 in full: 0.4.20+b
  // counts as another version.
  const PlanRow rows[] = {
      {"exactly enough space", with_bytes("0.4.20", 80 * kMiB), 0, 280 * kMiB, ""},
      {"one byte short", with_bytes("0.4.20", 80 * kMiB), 0, 280 * kMiB - 1,
       "core_space_insufficient", "Недостаточно места для Core и проверенного recovery cache"},
      {"jobs active", with_bytes("0.4.20", 80 * kMiB), 1, max, "core_jobs_active",
       "Дождитесь завершения задач перед обновлением Core"},
      {"installed is another version", with_bytes("0.4.19", 80 * kMiB), 0, max,
       "core_version_mismatch", "Предыдущий артефакт должен соответствовать установленному Core"},
      {"installed differs in build metadata", with_bytes("0.4.20+b", 80 * kMiB), 0, max,
       "core_version_mismatch"},
      {"installed invalid", descriptor("0.4.20", [](Value& d) { d["schemas"]["min"] = 0; }), 0, max,
       "core_descriptor_invalid"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The empty snapshot has no active modules, which keeps the module rules out of these rows.
    const auto plan = Service::plan(with_bytes("0.5.0", 100 * kMiB), row.installed,
                                    capabilities("0.4.20"), {}, row.jobs, row.free);
    if (*row.code == '\0') {
      EXPECT_TRUE(plan) << plan.error();
    } else {
      ASSERT_FALSE(plan);
      expect_error(plan.error(), row.code, row.message);
    }
  }
  // The candidate's rules come first; the sum saturates instead of wrapping.
  expect_error(
      Service::plan(descriptor("0.4.20"), descriptor("0.4.20"), capabilities("0.4.20"), {}, 1, 0)
          .error(),
      "core_version_mismatch", kNotNewer);
  // Twice the candidate plus the installed archive is 3 * 2147483648 = 6442450944 bytes, and one
  // byte less is offered. Summed in 32 bits it would come to 2147483648 and the plan would pass.
  const auto huge = with_bytes("0.5.0", 2'147'483'648ULL);
  EXPECT_FALSE(Service::plan(huge, with_bytes("0.4.20", 2'147'483'648ULL), capabilities("0.4.20"),
                             {}, 0, 3 * 2'147'483'648ULL - 1));
}

}  // namespace
}  // namespace vorlane_desktop::core_updates::testing
