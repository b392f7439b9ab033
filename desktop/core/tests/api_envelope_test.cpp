/*
 * Pins the texts and JSON that cross the command boundary: how a request envelope is read from its
 * object or array form, how a reply is written, and how refusals and errors are wrapped. Tables of
 * input and expected outcome go through expect_all, with a reader that returns "ok" or the reason
 * for failure. The messages are compared whole, so changing a single word in the reader breaks a
 * row. The later tests climb from the bare envelope to the command's arguments and then to the
 * final answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/dispatch/command_answer.hpp"
#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace {

namespace json = vorlane_model::json;
using vorlane_desktop::service::ApiReply;
using vorlane_desktop::service::ApiRequest;
using vorlane_desktop::service::NoData;
using Version = vorlane_module_contracts::semver::Version;

// "ok" or the reader's reason, for one request text read as ApiRequest<T>.
template <class T>
std::string decode(const std::string& text) {
  auto value = json::parse_value(text);
  EXPECT_TRUE(value) << text;
  // Reading checks only the shape and the number range. Whether the version is supported is left
  // to validate(), which is why version 0 reads as "ok" in the tables.
  auto read = ApiRequest<T>::deserialize(*value);
  return read ? "ok" : read.error().message;
}

// One input and its expected outcome, either "ok" or the complete message.
struct Case {
  std::string text;
  std::string expected;
};

// The reader is a plain function pointer, so a template must be passed as one instance, such as
// decode<NoData>. A failing row prints its input and the remaining rows still run.
void expect_all(const std::vector<Case>& cases, std::string (*read)(const std::string&)) {
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// Member names match by exact case and in either order, and the extra `t_service_ms` is skipped.
// 4294967295 is the largest u32, so it passes and 4294967296 is refused. A wrong value is reported
// before a missing member: `{"data":0}` complains about the type of `data`, not about the absent
// `api_version`.
TEST(ApiRequestTest, EnvelopeWithoutDataFollowsTheDecodeRules) {
  // The array form is read by position, version first. Elements are checked before the length:
  // `[1,0,0]` fails on the second element, and only `[1,null,0]`, whose first two are good, is
  // refused for being too long. Likewise `["1"]` fails on its type and `[1]` on its length.
  expect_all(
      {
          {R"({"api_version":1,"data":null})", "ok"},
          {R"({"data":null,"api_version":1,"t_service_ms":3})", "ok"},
          {R"({"api_version":1})", "missing field `data`"},
          {R"({"data":null})", "missing field `api_version`"},
          {R"({"Api_Version":1,"data":null})", "missing field `api_version`"},
          {R"({"api_version":1,"DATA":null})", "missing field `data`"},
          {R"({"api_version":0,"data":null})", "ok"},
          {R"({"api_version":4294967295,"data":null})", "ok"},
          {R"({"api_version":4294967296,"data":null})",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"api_version":-1,"data":null})", "invalid value: integer `-1`, expected u32"},
          {R"({"api_version":1.0,"data":null})",
           "invalid type: floating point `1.0`, expected u32"},
          {R"({"api_version":"1","data":null})", "invalid type: string \"1\", expected u32"},
          {R"({"api_version":1,"data":0})", "invalid type: integer `0`, expected unit"},
          {R"({"api_version":"x","data":0})", "invalid type: string \"x\", expected u32"},
          {R"({"data":0})", "invalid type: integer `0`, expected unit"},
          {"null", "invalid type: null, expected struct ApiRequest"},
          {"7", "invalid type: integer `7`, expected struct ApiRequest"},
          {"true", "invalid type: boolean `true`, expected struct ApiRequest"},
          {R"("text")", "invalid type: string \"text\", expected struct ApiRequest"},
          {"[1,null]", "ok"},
          {"[1]", "invalid length 1, expected struct ApiRequest with 2 elements"},
          {"[]", "invalid length 0, expected struct ApiRequest with 2 elements"},
          {"[1,null,0]", "invalid length 3, expected fewer elements in array"},
          {R"(["1"])", "invalid type: string \"1\", expected u32"},
          {"[1,0]", "invalid type: integer `0`, expected unit"},
          {"[1,0,0]", "invalid type: integer `0`, expected unit"},
      },
      decode<NoData>);
}

// Each data type decides what `data` may be: plain text refuses null, while optional text takes
// null, text or no member at all.
TEST(ApiRequestTest, DataTypesReadTheirOwnForms) {
  expect_all({{R"({"api_version":1,"data":"job"})", "ok"},
              {R"({"api_version":1,"data":null})", "invalid type: null, expected a string"},
              {R"({"api_version":1})", "missing field `data`"}},
             decode<std::string>);
  // Optional text alone may leave its data out, but only in the object form.
  expect_all({{R"({"api_version":1})", "ok"},
              {R"({"api_version":1,"data":null})", "ok"},
              {R"({"api_version":1,"data":"en"})", "ok"},
              {R"({"api_version":1,"data":5})", "invalid type: integer `5`, expected a string"},
              {"[1]", "invalid length 1, expected struct ApiRequest with 2 elements"}},
             decode<std::optional<std::string>>);
  // 18446744073709551615 is the largest u64. It must arrive as an integer, since a double cannot
  // hold it exactly.
  expect_all(
      {{R"({"api_version":1,"data":18446744073709551615})", "ok"},
       {R"({"api_version":1,"data":-1})", "invalid value: integer `-1`, expected u64"},
       {R"({"api_version":1,"data":2.5})", "invalid type: floating point `2.5`, expected u64"}},
      decode<std::uint64_t>);
  EXPECT_EQ(decode<Version>(R"({"api_version":1,"data":"1.2.3-rc.1"})"), "ok");
  // "1.2" lacks the patch number that semantic versions require. Only the failure is checked here,
  // not its wording.
  EXPECT_NE(decode<Version>(R"({"api_version":1,"data":"1.2"})"), "ok");
}

TEST(ApiRequestTest, RepeatedMemberInTextIsRefused) {
  // parse_document accepts the repeated member and keeps it visible, so the refusal comes from the
  // reader and can name the field.
  auto document = json::parse_document(R"({"api_version":1,"api_version":1,"data":null})");
  ASSERT_TRUE(document);
  auto read = ApiRequest<NoData>::deserialize(document->root());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "duplicate field `api_version`");
}

// Versions on both sides of 1 give the same error, so an older and a newer caller are treated
// alike. The data is handed over only when the version matches.
TEST(ApiRequestTest, ValidateAcceptsOnlyVersionOne) {
  for (std::uint32_t version : {0U, 1U, 2U}) {
    auto data = ApiRequest<std::string>{version, "job-1"}.validate();
    if (version == 1) {
      ASSERT_TRUE(data);
      EXPECT_EQ(*data, "job-1");
      continue;
    }
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code, "unsupported_api_version");
    EXPECT_EQ(data.error().message, "Версия API не поддерживается");
  }
}

// Comparing text pins the member order, which a comparison of parsed values would miss. of()
// leaves the time at 0.0, written with its decimal point, and measured() carries the given 1.5.
// Empty data is written as null and not left out.
TEST(ApiReplyTest, WritesAllThreeMembersInOrder) {
  EXPECT_EQ(json::to_compact(ApiReply<NoData>::of({})),
            R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_EQ(json::to_compact(ApiReply<std::optional<std::string>>::of(std::nullopt)),
            R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_EQ(json::to_compact(ApiReply<std::string>::measured("a", 1.5)),
            R"({"api_version":1,"data":"a","t_service_ms":1.5})");
  // The same reply type is also turned into a value tree, where members are looked up by name and
  // order plays no part.
  const json::Value tree = json::to_value(ApiReply<std::uint64_t>::of(7));
  EXPECT_EQ(tree.at("api_version"), 1);
  EXPECT_EQ(tree.at("data"), 7);
  EXPECT_TRUE(tree.at("t_service_ms").is_number());
  EXPECT_EQ(tree.at("t_service_ms").get<double>(), 0.0);
}

// The framework's refusal texts around the reader's reason.
std::string decode_call(const std::string& arguments) {
  auto value = json::parse_value(arguments);
  EXPECT_TRUE(value) << arguments;
  // decode_argument takes the `request` member out of the arguments before reading the envelope.
  // Its error is already a plain string, unlike the reader's error, which carries a message.
  auto read = vorlane_desktop::dispatch::decode_argument<ApiRequest<NoData>>("cleanup", *value);
  return read ? "ok" : read.error();
}

// The reader's reason is appended to a prefix naming the key and the command. An empty array of
// arguments counts as a missing key, just like an empty object. A `request` that is present but
// null is not missing, so it gets the reader's type message.
TEST(CommandArgumentTest, RefusalsArePlainTextNamingKeyAndCommand) {
  expect_all(
      {
          {R"({"request":{"api_version":1,"data":null}})", "ok"},
          {R"({"request":[1,null]})", "ok"},
          {"{}",
           "invalid args `request` for command `cleanup`: command cleanup missing required key "
           "request"},
          {"[]",
           "invalid args `request` for command `cleanup`: command cleanup missing required key "
           "request"},
          {R"({"request":{"data":null}})",
           "invalid args `request` for command `cleanup`: missing field `api_version`"},
          {R"({"request":[1]})",
           "invalid args `request` for command `cleanup`: invalid length 1, expected struct "
           "ApiRequest with 2 elements"},
          {R"({"request":null})",
           "invalid args `request` for command `cleanup`: invalid type: null, expected struct "
           "ApiRequest"},
      },
      decode_call);
  // A call that sends raw bytes has its own text, without the "invalid args" prefix.
  EXPECT_EQ(vorlane_desktop::dispatch::bytes_payload_reason("cleanup", "request"),
            "command cleanup expected a value for key request but the IPC call used a bytes "
            "payload");
}

// Members without a value are still written: `job_id` and `details` appear as null, so the page
// finds the same five members whatever the error.
TEST(CommandArgumentTest, AppErrorReachesThePageWithAllFiveMembers) {
  auto refused = ApiRequest<NoData>{2, {}}.validate();
  ASSERT_FALSE(refused);
  EXPECT_EQ(json::to_compact(refused.error()),
            R"({"code":"unsupported_api_version","message":"Версия API не поддерживается",)"
            R"("retryable":false,"job_id":null,"details":null})");
}

}  // namespace

namespace {

using vorlane_desktop::dispatch::answer;
using vorlane_desktop::dispatch::CommandAnswer;

// A success is resolved and carries the reply object. An error and a refusal are both unresolved,
// but the error is a JSON object and the refusal a JSON string, so the page can tell them apart by
// type.
TEST(CommandAnswerTest, ReplyErrorAndRefusalTakeTheirOwnForms) {
  using Outcome = vorlane_model::error::Result<ApiReply<std::string>>;
  EXPECT_EQ(answer(Outcome(ApiReply<std::string>::of("job-1"))),
            (CommandAnswer{true, R"({"api_version":1,"data":"job-1","t_service_ms":0.0})"}));
  vorlane_model::error::AppError closed("core_profile_closed",
                                        "Служба профиля закрыта для обновления Core");
  EXPECT_EQ(
      answer(Outcome(std::unexpected(closed))),
      (CommandAnswer{false, R"({"code":"core_profile_closed","message":"Служба профиля закрыта )"
                            R"(для обновления Core","retryable":false,"job_id":null,)"
                            R"("details":null})"}));
  EXPECT_EQ(vorlane_desktop::dispatch::refusal("invalid args `request` for command `x`: y"),
            (CommandAnswer{false, R"("invalid args `request` for command `x`: y")"}));
}

}  // namespace
