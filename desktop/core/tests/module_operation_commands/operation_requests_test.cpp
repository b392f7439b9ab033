/*
 * Checks how JSON text becomes StartOperation, CatalogUrls, ModulePageRequest and PlanSource
 * values, and which message a refused text gives. The tests hand raw text to from_text and compare
 * the value read or the error. The three structs can be written as an object keyed by member name
 * or as an array in fixed member order; PlanSource takes the same two forms, with its kind
 * choosing the alternative. Messages are compared whole, so rewording one in the reader breaks
 * these tests.
 */
#include "vorlane_desktop/module_operation_commands/operation_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "vorlane_desktop/module_operation_commands/module_page_request.hpp"
#include "vorlane_desktop/module_operation_commands/plan_source.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::module_operation_commands {
namespace {

using module_operations::ModuleListKind;
using module_operations::ModulePageRequest;
using vorlane_model::json::from_text;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::semver::Version;

// Takes the value without checking the parse, so pass only ids that are valid; refused ids are
// tested through from_text instead.
ModuleId id(const char* text) {
  return ModuleId::from_str(text).value();
}

// A text read as R must fail with exactly `message`.
template <class R>
void expect_refused(const char* text, const std::string& message) {
  auto read = from_text<R>(text);
  // Guards the error() call below. A failed assert leaves only this helper, so the calling test
  // still goes on to its next check.
  ASSERT_FALSE(read) << text;
  EXPECT_EQ(read.error().message, message) << text;
}

TEST(OperationRequestsTest, StartOperationForms) {
  EXPECT_EQ(from_text<StartOperation>(R"({"token":"t"})").value(), (StartOperation{"t", false}));
  // Keys may come in any order, and the unknown x is skipped even though it holds an array.
  EXPECT_EQ(from_text<StartOperation>(R"({"after_jobs":true,"token":"t","x":[1]})").value(),
            (StartOperation{"t", true}));
  // The array order is token, then after_jobs.
  EXPECT_EQ(from_text<StartOperation>(R"(["t",true])").value(), (StartOperation{"t", true}));
  // after_jobs may be left off the end because it defaults to false, just as when its key is
  // absent.
  EXPECT_EQ(from_text<StartOperation>(R"(["t"])").value(), (StartOperation{"t", false}));
  expect_refused<StartOperation>(
      R"(["t",true,3])", "invalid length 3, expected struct StartOperation with 2 elements");
  // Only token is required, so an array of one element is read while an empty one is refused, with
  // the full count of 2 in the message.
  expect_refused<StartOperation>(
      R"([])", "invalid length 0, expected struct StartOperation with 2 elements");
  expect_refused<StartOperation>(R"({"after_jobs":true})", "missing field `token`");
  // A repeated key is an error; neither the first nor the last value wins.
  expect_refused<StartOperation>(R"({"token":"a","token":"b"})", "duplicate field `token`");
  expect_refused<StartOperation>(R"("t")",
                                 "invalid type: string \"t\", expected struct StartOperation");
}

TEST(OperationRequestsTest, CatalogUrlsForms) {
  // The keys stand in reverse order here, to show that the name and not the place decides where a
  // value goes.
  EXPECT_EQ(from_text<CatalogUrls>(R"({"signature_url":"b","url":"a","other":1})").value(),
            (CatalogUrls{"a", "b"}));
  EXPECT_EQ(from_text<CatalogUrls>(R"(["a","b"])").value(), (CatalogUrls{"a", "b"}));
  // Both members are absent, but the message names only the first one, url.
  expect_refused<CatalogUrls>(R"({})", "missing field `url`");
  expect_refused<CatalogUrls>(R"({"url":"a"})", "missing field `signature_url`");
  // Neither member has a default, so unlike StartOperation a shorter array is refused.
  expect_refused<CatalogUrls>(R"(["a"])",
                              "invalid length 1, expected struct CatalogUrls with 2 elements");
  expect_refused<CatalogUrls>(R"(["a","b","c"])",
                              "invalid length 3, expected struct CatalogUrls with 2 elements");
  expect_refused<CatalogUrls>(R"({"url":"a","url":"a","signature_url":"b"})",
                              "duplicate field `url`");
  expect_refused<CatalogUrls>(R"(7)", "invalid type: integer `7`, expected struct CatalogUrls");
}

// The three members of a read request, as one comparable value.
auto members(const ModulePageRequest& request) {
  // The tuple holds copies of the members, so the result may outlive the temporary request it was
  // made from, as `none` and `full` do below.
  return std::tuple(request.cursor, request.module_id, request.include);
}

TEST(OperationRequestsTest, ModulePageRequestForms) {
  const auto none = members(ModulePageRequest{});
  EXPECT_EQ(members(from_text<ModulePageRequest>(R"({})").value()), none);
  // An explicit null reads the same as an absent key.
  EXPECT_EQ(
      members(from_text<ModulePageRequest>(R"({"cursor":null,"include":null,"x":1})").value()),
      none);
  const auto full = members(ModulePageRequest{"c", id("ru.example.a"), ModuleListKind::managed});
  EXPECT_EQ(members(from_text<ModulePageRequest>(
                        R"({"cursor":"c","module_id":"ru.example.a","include":"managed"})")
                        .value()),
            full);
  // The array order is cursor, module_id, include.
  EXPECT_EQ(members(from_text<ModulePageRequest>(R"(["c","ru.example.a","managed"])").value()),
            full);
  EXPECT_EQ(from_text<ModulePageRequest>(R"([null,null,"catalog"])").value().include,
            ModuleListKind::catalog);
  // Every member may be absent from an object, yet an array must fill all three places, with null
  // for an empty one.
  expect_refused<ModulePageRequest>(
      R"(["c",null])", "invalid length 2, expected struct ModulePageRequest with 3 elements");
  expect_refused<ModulePageRequest>(
      R"([null,null,null,null])",
      "invalid length 4, expected struct ModulePageRequest with 3 elements");
  expect_refused<ModulePageRequest>(
      R"({"include":"all"})",
      "unknown variant `all`, expected one of `installed`, `catalog`, `managed`");
  // The error of the id itself comes through with its code and text, with no mention of the field.
  expect_refused<ModulePageRequest>(R"({"module_id":"Bad"})",
                                    "invalid_module_id: Некорректный ID модуля");
  expect_refused<ModulePageRequest>(R"({"cursor":"a","cursor":"b"})", "duplicate field `cursor`");
  expect_refused<ModulePageRequest>(
      R"("x")", "invalid type: string \"x\", expected struct ModulePageRequest");
}

TEST(OperationRequestsTest, EachPlanKindInBothForms) {
  // The inner braces are the request and the last flag is rollback; the version is left empty.
  const PlanSource update{PlanSource::Version{{id("ru.example.a"), std::nullopt, false}, false}};
  EXPECT_EQ(
      from_text<PlanSource>(R"({"kind":"version","request":{"module_id":"ru.example.a"}})").value(),
      update);
  // The forms nest: the request is an array too, with null for no version and its last member left
  // out, which reads as false.
  EXPECT_EQ(from_text<PlanSource>(R"(["version",["ru.example.a",null]])").value(), update);
  const PlanSource rollback{
      PlanSource::Version{{id("ru.example.a"), Version::parse("1.0.0").value(), false}, true}};
  // The kind stands last, so the reader must cope with meeting the other members before it knows
  // which alternative they belong to.
  EXPECT_EQ(from_text<PlanSource>(
                R"({"rollback":true,"request":{"module_id":"ru.example.a","version":"1.0.0"},)"
                R"("kind":"version"})")
                .value(),
            rollback);
  EXPECT_EQ(from_text<PlanSource>(R"(["version",["ru.example.a","1.0.0"],true])").value(),
            rollback);

  const PlanSource disable{PlanSource::Disable{id("ru.example.a"), true}};
  EXPECT_EQ(from_text<PlanSource>(R"({"kind":"disable","module_id":"ru.example.a","cascade":true})")
                .value(),
            disable);
  EXPECT_EQ(from_text<PlanSource>(R"(["disable","ru.example.a",true])").value(), disable);
  // An omitted cascade reads as false.
  EXPECT_EQ(from_text<PlanSource>(R"(["disable","ru.example.a"])").value(),
            (PlanSource{PlanSource::Disable{id("ru.example.a"), false}}));

  // The version has a pre-release and a build part, so both must survive the reading.
  const PlanSource refresh{
      PlanSource::Refresh{id("ru.example.a"), Version::parse("1.2.0-rc.1+b.5").value()}};
  EXPECT_EQ(from_text<PlanSource>(
                R"({"kind":"refresh","module_id":"ru.example.a","version":"1.2.0-rc.1+b.5"})")
                .value(),
            refresh);
  EXPECT_EQ(from_text<PlanSource>(R"(["refresh","ru.example.a","1.2.0-rc.1+b.5"])").value(),
            refresh);

  const PlanSource discard{PlanSource::Discard{"t"}};
  // cascade is a member of disable. For discard it is an unknown key, so the number 1 is skipped
  // and not refused as a non-boolean.
  EXPECT_EQ(from_text<PlanSource>(R"({"token":"t","kind":"discard","cascade":1})").value(),
            discard);
  EXPECT_EQ(from_text<PlanSource>(R"(["discard","t"])").value(), discard);
}

TEST(OperationRequestsTest, PlanSourceRefusalsNameTheirReason) {
  struct Row {
    const char* text;
    // Left empty where only the refusal is checked and the wording is open, as for the version
    // \"1.0\".
    const char* message;
  };
  // In the array form the kind is not counted in the reported length:
  // [\"refresh\",\"ru.example.a\"] has two elements but gives length 1, and the disable row with
  // four gives 3. An empty array has no kind at all, so it fails as a missing field and not by
  // length.
  const Row rows[] = {
      {R"({"module_id":"ru.example.a"})", "missing field `kind`"},
      {R"({"kind":"disable","kind":"disable","module_id":"ru.example.a"})",
       "duplicate field `kind`"},
      {R"({"kind":"enable","module_id":"ru.example.a"})",
       "unknown variant `enable`, expected one of `version`, `disable`, `refresh`, `discard`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"disable"})", "missing field `module_id`"},
      {R"({"kind":"disable","module_id":"ru.example.a","module_id":"ru.example.b"})",
       "duplicate field `module_id`"},
      {R"({"kind":"refresh","module_id":"ru.example.a"})", "missing field `version`"},
      {R"({"kind":"refresh","module_id":"ru.example.a","version":"1.0"})", ""},
      {R"({"kind":"disable","module_id":"Ru.Example"})",
       "invalid_module_id: Некорректный ID модуля"},
      {R"({"kind":"discard"})", "missing field `token`"},
      {R"({"kind":"version"})", "missing field `request`"},
      {R"({"kind":"version","request":{"module_id":"ru.example.a"},"rollback":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([])", "missing field `kind`"},
      {R"(["refresh","ru.example.a"])",
       "invalid length 1, expected struct variant PlanSource::Refresh with 2 elements"},
      {R"(["discard"])",
       "invalid length 0, expected struct variant PlanSource::Discard with 1 elements"},
      {R"(["disable","ru.example.a",true,1])",
       "invalid length 3, expected struct variant PlanSource::Disable with 2 elements"},
      {R"(["version"])",
       "invalid length 0, expected struct variant PlanSource::Version with 2 elements"},
      {R"("discard")",
       "invalid type: string \"discard\", expected internally tagged enum PlanSource"},
      {R"(null)", "invalid type: null, expected internally tagged enum PlanSource"},
  };
  for (const auto& row : rows) {
    auto read = from_text<PlanSource>(row.text);
    // An accepted text ends the whole test here, so the rows after it are not tried.
    ASSERT_FALSE(read) << row.text;
    if (*row.message != '\0') {
      EXPECT_EQ(read.error().message, row.message) << row.text;
    }
  }
}

}  // namespace
}  // namespace vorlane_desktop::module_operation_commands
