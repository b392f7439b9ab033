/*
 * Tests what a core offers and whether a module manifest may run on it. The helpers build one core
 * and two manifests that pass, a UI module and an import worker; the large table then edits a copy
 * of one of them per case and compares the rejection's code, message and detail. Further tests
 * cover the JSON form of the capabilities, the choice among several offered versions and the
 * conversion of a rejection into an application error.
 */
#include "vorlane_module_contracts/compatibility/compatibility.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest_text.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_module_contracts::compatibility {
namespace {

using vorlane_testing::expect_verdict;
using vorlane_testing::kNotJson;
using vorlane_testing::kReads;

using manifest::ModuleKind;
using manifest::ModuleManifestV1;
using manifest::SourceFilter;
using semver::Version;
using testing::ManifestText;
using vorlane_model::json::from_text;
using vorlane_model::json::to_compact;
using vorlane_model::json::to_value;

// Version 0.4.20 is the reference point for the minimum-version cases below: 0.4.20 still passes
// and 0.4.21 is too new.
CoreCapabilities this_core() {
  return CoreCapabilities::v1("0.4.20", kCoreTarget).value();
}

Version version(std::string_view text) {
  return Version::parse(text).value();
}

// Parsed from JSON text instead of filled in by hand, so the fixture also depends on the manifest
// reader accepting the minimal document.
ModuleManifestV1 ui_module() {
  return from_text<ModuleManifestV1>(ManifestText::minimal_ui().text()).value();
}

// Starts from the UI fixture and changes just what separates the two kinds. The UI SDK has to be
// removed and the target made concrete, because a worker that keeps either a UI SDK or the target
// "any" is rejected by the cases below. The host API range stays as it was.
ModuleManifestV1 importer_module() {
  auto manifest = ui_module();
  manifest.kind = ModuleKind::worker;
  manifest.target = std::string(kCoreTarget);
  manifest.requirements.ui_sdk.reset();
  manifest.requirements.worker_protocol = 1;
  manifest.requirements.import_contract = 1;
  manifest.provides = {"import.dsl"};
  return manifest;
}

TEST(CoreCapabilitiesTest, ThisBuild) {
  auto core = this_core();
  EXPECT_EQ(core.core_version.text(), "0.4.20");
  EXPECT_EQ(core.target, kCoreTarget);
  // Pins the exact text: the key order, the contract numbers and the sorted permission list. A new
  // permission or API version in the core must be added here too.
  EXPECT_EQ(to_compact(core),
            R"({"core_version":"0.4.20","target":")" + std::string(kCoreTarget) +
                R"(","host_apis":["1.0.0"],"ui_sdks":["1.0.0"],"worker_protocols":[1],)"
                R"("import_contracts":[1],"export_contracts":[1],"permissions":["article.read",)"
                R"("export.run","export.write","import.emit","jobs.import","jobs.read",)"
                R"("library.read","library.write","package.read","source.read","source.select"]})");
  // Two numbers are not a full semantic version, so building the capabilities fails with an error
  // instead of filling in a patch number.
  auto bad = CoreCapabilities::v1("0.4", kCoreTarget);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid_version: Некорректная версия Core");
}

TEST(CoreCapabilitiesTest, ReadingAndMatching) {
  const auto core = this_core();
  EXPECT_EQ(from_text<CoreCapabilities>(to_compact(core)), core);
  EXPECT_EQ(to_value(*from_text<CoreCapabilities>(to_compact(core))), to_value(core));

  // This text has no export_contracts key, and reading it still succeeds with an empty list. A
  // missing permissions key, by contrast, is an error in the table below.
  auto without_export = from_text<CoreCapabilities>(
      R"({"core_version":"0.4.20","target":"t","host_apis":[],"ui_sdks":[],)"
      R"("worker_protocols":[],"import_contracts":[],)"
      R"("permissions":["library.read","article.read","library.read"]})");
  ASSERT_TRUE(without_export);
  EXPECT_TRUE(without_export->export_contracts.empty());
  EXPECT_NE(*without_export, core);
  // Permissions behave as a set: the three entries given, one of them repeated and out of order,
  // are written as two sorted ones.
  EXPECT_TRUE(
      to_compact(*without_export).ends_with(R"("permissions":["article.read","library.read"]})"));

  // Offered API versions keep their order in JSON, unlike permissions, so the same two versions
  // swapped give a different value.
  auto reordered = core;
  reordered.host_apis = {version("1.0.0"), version("2.0.0")};
  auto swapped = core;
  swapped.host_apis = {version("2.0.0"), version("1.0.0")};
  EXPECT_NE(to_value(reordered), to_value(swapped));

  // An error equal to kReads marks text that must be accepted. The last two rows use the
  // positional array form, where all eight elements are needed: the seven-element row fails,
  // although the object form may leave out export_contracts.
  struct Case {
    const char* text;
    std::string_view error;
  } cases[] = {
      {R"({"core_version":"0.4","target":"t","host_apis":[],"ui_sdks":[],"worker_protocols":[],)"
       R"("import_contracts":[],"permissions":[]})",
       "unexpected end of input while parsing patch version number"},
      {R"({"core_version":"0.4.0","target":"t","host_apis":[],"ui_sdks":[],"worker_protocols":[-1],)"
       R"("import_contracts":[],"permissions":[]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"core_version":"0.4.0","target":"t","host_apis":[],"ui_sdks":[],"worker_protocols":[],)"
       R"("import_contracts":[]})",
       "missing field `permissions`"},
      {R"(["0.4.0","t",[],[],[],[],[],[]])", kReads},
      {R"(["0.4.0","t",[],[],[],[],[]])",
       "invalid length 7, expected struct CoreCapabilities with 8 elements"},
  };
  for (const auto& c : cases) expect_verdict(from_text<CoreCapabilities>(c.text), c.error, c.text);
}

// Makes count equal copies of one filter, so a case can vary the number of filters, the label or
// the extensions while the rest stays acceptable.
std::vector<SourceFilter> filters(std::size_t count, std::string label = "DSL",
                                  std::vector<std::string> extensions = {"dsl"}) {
  return std::vector<SourceFilter>(count,
                                   SourceFilter{std::move(label), std::move(extensions), true});
}

// Each letter takes two bytes in UTF-8, so 80 letters are 160 bytes. That row passing and the one
// with 81 failing shows that the label limit counts characters, not bytes.
std::string cyrillic(std::size_t letters) {
  std::string out;
  for (std::size_t i = 0; i < letters; ++i) out += "ж";
  return out;
}

// The expected outcome of a refused check. An empty detail is compared as well: it demands that
// the rejection carry no requirement, and does not mean that the field is ignored.
struct Rejection {
  const char* code;
  const char* message;
  std::optional<std::string> detail;
};

// Most rows break one rule in a manifest that otherwise passes, and rows without a rejection mark
// the edge that is still allowed, such as 16 filters against 17. Where a row breaks two rules, the
// expected code shows which is checked first. When the order of checks in Compatibility::check
// changes, these are the rows to look at.
TEST(CompatibilityTest, OneFixturePerRuleInOrder) {
  using Edit = std::function<void(ModuleManifestV1&)>;
  struct Case {
    const char* name;
    std::function<ModuleManifestV1()> base;
    Edit edit;
    std::optional<Rejection> expected;  // none: passes
  } cases[] = {
      {"empty filters", ui_module, [](auto&) {}, std::nullopt},
      {"16 filters, 80 letters", importer_module,
       [](auto& m) { m.source_filters = filters(16, cyrillic(80)); }, std::nullopt},
      {"17 filters before bad version", importer_module,
       [](auto& m) {
         // Both this filter count and the manifest version below are unacceptable; the expected
         // filter error fixes that filters are checked before the version.
         m.source_filters = filters(17);
         m.manifest_version = 2;
       },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"81 letters", importer_module, [](auto& m) { m.source_filters = filters(1, cyrillic(81)); },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"C1 control in label", importer_module,
       [](auto& m) { m.source_filters = filters(1, "DSL\xc2\x85"); },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"upper-case extension", importer_module,
       [](auto& m) { m.source_filters = filters(1, "DSL", {"DSL"}); },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"dotted extension", importer_module,
       [](auto& m) { m.source_filters = filters(1, "DSL", {".dsl"}); },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"33 extensions", importer_module,
       [](auto& m) { m.source_filters = filters(1, "DSL", std::vector<std::string>(33, "x")); },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"17-byte extension", importer_module,
       [](auto& m) { m.source_filters = filters(1, "DSL", {std::string(17, 'a')}); },
       Rejection{"source_filters_invalid", "Некорректные фильтры источников", {}}},
      {"manifest version 2", ui_module, [](auto& m) { m.manifest_version = 2; },
       Rejection{"manifest_unsupported", "Версия manifest не поддерживается", {}}},
      {"worker for any", importer_module, [](auto& m) { m.target = "any"; },
       Rejection{"target_incompatible", "Модуль предназначен для другой платформы", "any"}},
      {"ui for this target", ui_module, [](auto& m) { m.target = std::string(kCoreTarget); },
       Rejection{"target_incompatible", "Модуль предназначен для другой платформы",
                 std::string(kCoreTarget)}},
      {"min core equal", ui_module,
       [](auto& m) { m.requirements.min_core_version = version("0.4.20"); }, std::nullopt},
      {"min core above", ui_module,
       [](auto& m) { m.requirements.min_core_version = version("0.4.21"); },
       Rejection{"core_version_too_old", "Нужна более новая версия Core", "0.4.21"}},
      {"host api word", ui_module, [](auto& m) { m.requirements.host_api = "word"; },
       Rejection{"invalid_version_range", "Некорректный диапазон версий", "word"}},
      {"host api 2", ui_module, [](auto& m) { m.requirements.host_api = "2"; },
       Rejection{"host_api_incompatible", "Core не предоставляет требуемую версию API", "2"}},
      {"reserved permission", ui_module,
       [](auto& m) {
         // The first permission is one the core lists, so the detail must name the second one
         // alone.
         m.permissions = {"library.read", "modules.manage"};
       },
       Rejection{"permission_denied", "Модулю недоступно запрошенное разрешение",
                 "modules.manage"}},
      {"unknown permission", ui_module,
       [](auto& m) {
         // An unknown name gets the same code as a reserved one; the detail tells them apart.
         m.permissions = {"library.read", "net.fetch"};
       },
       Rejection{"permission_denied", "Модулю недоступно запрошенное разрешение", "net.fetch"}},
      {"no worker protocol", importer_module,
       [](auto& m) { m.requirements.worker_protocol.reset(); },
       Rejection{"worker_protocol_incompatible", "Протокол worker не поддерживается", {}}},
      {"exporter with import contract", importer_module,
       [](auto& m) {
         // The import contract from the base fixture is still set here. A module that provides an
         // export must not ask for it, so adding the export contract alone is not enough.
         m.provides = {"export.mdict"};
         m.requirements.export_contract = 1;
       },
       Rejection{"export_contract_incompatible", "Контракт экспорта не поддерживается", {}}},
      {"exporter", importer_module,
       [](auto& m) {
         // The passing counterpart of the row above: the import contract is cleared and the export
         // contract set.
         m.provides = {"export.mdict"};
         m.requirements.import_contract.reset();
         m.requirements.export_contract = 1;
       },
       std::nullopt},
      {"worker without contracts", importer_module,
       [](auto& m) { m.requirements.import_contract.reset(); },
       Rejection{"import_contract_incompatible", "Контракт импорта не поддерживается", {}}},
      {"importer with export contract", importer_module,
       [](auto& m) { m.requirements.export_contract = 1; },
       Rejection{"import_contract_incompatible", "Контракт импорта не поддерживается", {}}},
      {"worker with ui sdk", importer_module, [](auto& m) { m.requirements.ui_sdk = "^1"; },
       Rejection{"invalid_requirements", "Worker-пакет не может быть UI", {}}},
      {"ui without sdk", ui_module, [](auto& m) { m.requirements.ui_sdk.reset(); },
       Rejection{"ui_sdk_incompatible", "Не указана версия UI SDK", {}}},
      {"ui sdk word", ui_module, [](auto& m) { m.requirements.ui_sdk = "word"; },
       Rejection{"invalid_version_range", "Некорректный диапазон версий", "word"}},
      {"ui sdk 2", ui_module, [](auto& m) { m.requirements.ui_sdk = "^2"; },
       Rejection{"ui_sdk_incompatible", "Core не предоставляет требуемую версию API", "^2"}},
      {"ui with worker protocol", ui_module, [](auto& m) { m.requirements.worker_protocol = 1; },
       Rejection{"invalid_requirements", "UI-пакет не может быть worker", {}}},
      {"dependency word", ui_module,
       [](auto& m) {
         // This first range is well formed and draws no complaint, though nothing in the test
         // supplies such a module. The detail "word" shows that the check went on to the second
         // entry and failed on its syntax.
         m.dependencies.emplace(manifest::ModuleId::from_str("ru.b.c").value(), "^1");
         m.dependencies.emplace(manifest::ModuleId::from_str("ru.z.z").value(), "word");
       },
       Rejection{"invalid_version_range", "Некорректная зависимость", "word"}},
  };
  const auto core = this_core();
  for (const auto& c : cases) {
    // Calling base again builds a fresh manifest for every row, so no edit leaks into the next
    // one.
    auto manifest = c.base();
    c.edit(manifest);
    auto result = Compatibility::check(manifest, core);
    if (!c.expected) {
      // The streamed text is evaluated just when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(result) << c.name << ": " << result.error().code;
      // A successful check also reports which host API version was chosen; this core offers one,
      // 1.0.0.
      EXPECT_EQ(result->host_api, version("1.0.0")) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.expected->code) << c.name;
    EXPECT_EQ(result.error().message, c.expected->message) << c.name;
    // Compares optionals, so a missing detail and an empty string would count as different.
    EXPECT_EQ(result.error().requirement, c.expected->detail) << c.name;
  }
}

TEST(CompatibilityTest, MatchingChoosesTheGreatestAdmittedVersion) {
  // The list is deliberately unsorted, with 1.2.0 last, so taking the first or the last match
  // would give a wrong answer.
  const std::vector<Version> offered = {version("1.0.0"), version("1.4.0"), version("2.0.0"),
                                        version("1.2.0")};
  // "^1.0" admits 1.0.0, 1.4.0 and 1.2.0 but not 2.0.0, which leaves 1.4.0 as the greatest. A bare
  // "1" acts the same way, and "*" lifts the upper bound.
  EXPECT_EQ(matching("^1.0", offered, "host_api_incompatible"), version("1.4.0"));
  EXPECT_EQ(matching("1", offered, "host_api_incompatible"), version("1.4.0"));
  EXPECT_EQ(matching("*", offered, "host_api_incompatible"), version("2.0.0"));
  // When nothing matches, the code passed in by the caller becomes the error code, which lets one
  // function serve both the host API and the UI SDK.
  EXPECT_EQ(matching("^3", offered, "ui_sdk_incompatible").error().code, "ui_sdk_incompatible");
}

// The rejection converts to AppError on assignment, with its detail placed under "requirement".
TEST(CompatibilityTest, RejectionAsAppError) {
  auto denied = ui_module();
  denied.permissions = {"modules.manage"};
  vorlane_model::error::AppError error = Compatibility::check(denied, this_core()).error();
  EXPECT_EQ(error.code, "permission_denied");
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(vorlane_model::json::compact_text(error.details),
            R"({"requirement":"modules.manage"})");
  auto unsupported = ui_module();
  unsupported.manifest_version = 0;
  error = Compatibility::check(unsupported, this_core()).error();
  // Without a detail the key stays in place with a null value, so readers of the error can rely on
  // it being there.
  EXPECT_EQ(vorlane_model::json::compact_text(error.details), R"({"requirement":null})");
}

}  // namespace
}  // namespace vorlane_module_contracts::compatibility
