// The host API's own pieces that need no session: the call-id rule, the
// reading of args, the composed replies and the import formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_replies.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_desktop/service/group_limits.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::module_service {
namespace {

namespace json = vorlane_model::json;
namespace manifest = vorlane_module_contracts::manifest;
using vorlane_module_runtime_testing::WorkerModuleRoot;
using vorlane_module_runtime_testing::WorkerPackage;

// Unwraps the parse result without a check, so callers must pass well-formed JSON; the refusals
// tested below come from the reading code, not from this helper.
json::Value parsed(const std::string& text) {
  return json::parse_value(text).value();
}

// The text must be a valid module id, since the result is unwrapped unchecked. Page cursors stay
// plain strings because they need not be ids.
manifest::ModuleId id(const std::string& text) {
  return manifest::ModuleId::from_str(text).value();
}

// The limit is tested on both sides: "1" and 127 nines make exactly 128 digits and pass, while one
// more digit makes 129 and fails. Signs, blanks and digits outside ASCII are refused as well.
TEST(CallIdTest, DigitsWithoutLeadingZeroFromOneTo128Bytes) {
  const std::string digits128 = "1" + std::string(127, '9');
  const std::pair<std::string, bool> rows[] = {
      {"1", true},  {digits128, true},        {"0", false},  {"007", false}, {"12a", false},
      {"", false},  {digits128 + "9", false}, {" 1", false}, {"-1", false},  {"١", false},
      {"10", true},
  };
  for (const auto& [call_id, accepted] : rows)
    EXPECT_EQ(valid_call_id(call_id), accepted) << call_id;
  // The source dialog alone admits a leading zero.
  for (const char* call_id : {"0", "007"}) EXPECT_TRUE(valid_call_id(call_id, true)) << call_id;
  // The flag lifts the leading-zero rule alone; an empty id stays refused.
  EXPECT_FALSE(valid_call_id("", true));
}

TEST(CallFrameTest, SizeIsTheCompactText) {
  // The input is 27 bytes with its spaces, the compact text 19. The two differ so that counting
  // the text as received would fail here.
  EXPECT_EQ(compact_size(parsed(R"({ "b" : [1, 2], "a" : "x" })")),
            std::string(R"({"a":"x","b":[1,2]})").size());
}

TEST(HostArgumentsTest, RequestEnvelopeRefusals) {
  struct Row {
    const char* args;
    const char* code;
  };
  // Each row breaks one thing: no envelope, args that are null, a missing field, a wrong version
  // or a wrong data type. The version 2 row carries valid string data, so the version alone causes
  // its refusal and gives the separate code.
  const Row rows[] = {
      {R"({})", "invalid_data"},
      {R"(null)", "invalid_data"},
      {R"({"request":{"api_version":1}})", "invalid_data"},
      {R"({"request":{"data":"x"}})", "invalid_data"},
      {R"({"request":{"api_version":2,"data":"x"}})", "unsupported_api_version"},
      {R"({"request":{"api_version":1,"data":7}})", "invalid_data"},
  };
  for (const Row& row : rows) {
    auto read = data<std::string>(parsed(row.args));
    ASSERT_FALSE(read) << row.args;
    EXPECT_EQ(read.error().code, row.code) << row.args;
  }
  // An envelope may also be an array, read by position as version and then data. Keys beside
  // "request" are ignored.
  EXPECT_EQ(data<std::string>(parsed(R"({"request":[1,"job"],"other":0})")).value(), "job");
  // A method without arguments takes null and nothing else.
  EXPECT_TRUE(data<service::NoData>(parsed(R"({"request":{"api_version":1,"data":null}})")));
  // An empty object is not treated as null, so a caller that sends {} for "no arguments" gets a
  // refusal.
  EXPECT_EQ(
      data<service::NoData>(parsed(R"({"request":{"api_version":1,"data":{}}})")).error().code,
      "invalid_data");
  // The page lists check their version themselves.
  auto page = api(parsed(R"({"request":{"api_version":2,"data":{"limit":3}}})"));
  ASSERT_TRUE(page);
  // Version 2 comes through here, although data() refuses it with unsupported_api_version. Code
  // that calls api() therefore has to compare the version before it uses the data.
  EXPECT_EQ(page->api_version, 2u);
}

TEST(HostArgumentsTest, RecordsReadFromObjectsAndArrays) {
  // An array fills the fields in order and has to supply enough of them: ["d1",true] reads, ["d1"]
  // does not.
  auto favorite = json::from_value<call_sync::FavoriteDictionary>(parsed(R"(["d1",true])"));
  ASSERT_TRUE(favorite);
  EXPECT_EQ(*favorite, (call_sync::FavoriteDictionary{"d1", true}));
  EXPECT_FALSE(json::from_value<call_sync::FavoriteDictionary>(parsed(R"(["d1"])")));
  // Page can be read from an object with no keys, each field keeping its default. The empty array
  // on the next line gets no such defaults and fails.
  EXPECT_EQ(json::from_value<call_sync::Page>(parsed("{}")).value(), call_sync::Page{});
  EXPECT_FALSE(json::from_value<call_sync::Page>(parsed("[]")));
  auto diagnostic = json::from_value<call_sync::DiagnosticRequest>(parsed(R"({"id":"j"})"));
  ASSERT_FALSE(diagnostic);
  // A missing required field is named in the message, here "offset", so the sender can tell which
  // one was left out.
  EXPECT_NE(diagnostic.error().message.find("offset"), std::string::npos);
  auto details = json::from_value<call_sync::DictionaryDetails>(parsed("5"));
  ASSERT_FALSE(details);
  // A value of the wrong kind, here a number, is reported with the name of the record that was
  // expected.
  EXPECT_NE(details.error().message.find("struct DictionaryDetails"), std::string::npos);
}

TEST(HostArgumentsTest, ReplyIsTheEnvelopeWithZeroServiceTime) {
  // The comparison is made on text so that the key order and the form 0.0 are fixed too; comparing
  // numbers would let a plain 0 pass. Without an argument, reply() puts null in data and keeps the
  // key.
  auto value = reply(std::string("job-1"));
  ASSERT_TRUE(value);
  EXPECT_EQ(json::compact_text(*value), R"({"api_version":1,"data":"job-1","t_service_ms":0.0})");
  EXPECT_EQ(json::compact_text(reply().value()),
            R"({"api_version":1,"data":null,"t_service_ms":0.0})");
}

// Builds ids from org.fmt.m00 upwards. Two digits with a leading zero keep text order equal to
// number order for up to 100 formats, which the cursor rows rely on.
std::vector<ImportFormat> formats_named(int count) {
  std::vector<ImportFormat> formats;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "org.fmt.m%02d", i);
    formats.push_back(ImportFormat{id(name), "1.0.0", {}, false, false});
  }
  return formats;
}

TEST(ImportFormatsPageTest, TwentyFiveAPageAndTheTwentySixthNamesTheNext) {
  struct Row {
    int formats;
    std::optional<std::string> after;
    std::size_t items;
    json::Value next;
  };
  // "next" is the last id on the page, not the first of the following one, and is null when
  // nothing remains. With 26 formats the page holds m00 to m24 and next is m24. With 28 and the
  // cursor m01, m02 to m27 remain, which is 26, so the page ends at m26 and names it. The cursor
  // "org.fmt" matches no module but sorts before them all, so all three are returned.
  const Row rows[] = {
      {25, std::nullopt, 25, nullptr},  {26, std::nullopt, 25, "org.fmt.m24"},
      {27, "org.fmt.m01", 25, nullptr}, {28, "org.fmt.m01", 25, "org.fmt.m26"},
      {3, "org.fmt.m02", 0, nullptr},   {3, "org.fmt", 3, nullptr},
  };
  for (const Row& row : rows) {
    const auto page = import_formats_page(formats_named(row.formats), {row.after});
    EXPECT_EQ(page["items"].size(), row.items) << row.formats;
    EXPECT_EQ(page["next"], row.next) << row.formats;
  }
  // A cursor equal to a module id starts after it.
  const auto page = import_formats_page(formats_named(5), {"org.fmt.m02"});
  EXPECT_EQ(page["items"][0]["module_id"], "org.fmt.m03");
  // An item carries three keys only; the two flags of ImportFormat are not sent.
  EXPECT_EQ(json::compact_text(page["items"][0]),
            R"({"filters":[],"module_id":"org.fmt.m03","version":"1.0.0"})");
}

TEST(GroupLimitsTest, TitleAndMemberLimits) {
  const std::string title98(98, 'a');
  struct Row {
    std::string title;
    std::size_t members;
    std::optional<std::string> stored;
  };
  // A title is trimmed before it is stored, and one that is blank after trimming is refused. The
  // 98-letter title has 100 characters with its spaces, so it fits counted either way. Both limits
  // are inclusive: 100 characters and 10000 members pass, 101 and 10001 do not.
  const Row rows[] = {
      {"   ", 0, std::nullopt},
      {std::string(101, 'a'), 0, std::nullopt},
      {std::string(100, 'a'), 0, std::string(100, 'a')},
      {" " + title98 + " ", 0, title98},
      {"t", 10001, std::nullopt},
      {"t", 10000, "t"},
  };
  for (const Row& row : rows) {
    service::GroupRequest group{"g", row.title, std::vector<std::string>(row.members, "d")};
    const auto title = service::acceptable_group_title(group);
    // A refusal is turned into nullopt, so one comparison covers both the decision and the stored
    // text.
    EXPECT_EQ(title ? std::optional<std::string>(*title) : std::nullopt, row.stored) << row.title;
  }
  // Characters, not bytes: 100 of them in 150 bytes fit.
  std::string mixed(50, 'a');
  for (int i = 0; i < 50; ++i) mixed += "я";
  EXPECT_TRUE(service::acceptable_group_title({"g", mixed, {}}));
  // One more letter makes 101 characters, and the title is refused.
  EXPECT_FALSE(service::acceptable_group_title({"g", mixed + "я", {}}));
}

TEST(ImportFormatTest, PrimaryFiltersMatchByTheirExtension) {
  ImportFormat format{id("org.fmt.dsl"),
                      "1.0.0",
                      {{"DSL", {"dsl", "zip"}, true}, {"Other", {"txt"}, false}},
                      true,
                      false};
  // Case is ignored and the text after the last dot decides, so "a.b.zip" counts as zip. A name
  // that is nothing but a dot and the extension matches too.
  for (const char* name : {"Dict.DSL", "a.b.zip", ".dsl"})
    EXPECT_TRUE(format.matches(name)) << name;
  // The dot is required and the extension must match whole: "dsl" and "xdsl" have no dot, "x.dsl2"
  // is longer, and "a.dsl." ends in an empty extension. "a.txt" fails because its filter is not
  // primary.
  for (const char* name : {"dsl", "x.dsl2", "xdsl", "a.txt", "a.dsl.", ""})
    EXPECT_FALSE(format.matches(name)) << name;
}

// A module root with importers, a UI module and a plain worker, all active.
class ImportFormatsTest : public ::testing::Test {
 protected:
  // Puts the package in the root, installed or only cached, and remembers its ref for activate(),
  // so each add() has to come before that call. EXPECT is used because the ASSERT macros cannot
  // stand in a function that returns a value.
  manifest::ModuleRef add(WorkerPackage package, bool installed = false) {
    auto ref = installed ? root_.install(package) : root_.cache(package);
    EXPECT_TRUE(ref) << ref.error();
    refs_.push_back(*ref);
    return *ref;
  }
  void activate() { ASSERT_TRUE(root_.activate(refs_)); }

  WorkerModuleRoot root_;
  // What activate() turns on. A package put in through root_.cache() directly is not listed here
  // and stays inactive.
  std::vector<manifest::ModuleRef> refs_;
};

TEST_F(ImportFormatsTest, ActiveImportersInModuleIdOrder) {
  // Added before org.a.dsl on purpose, so that order of addition and order of id differ.
  WorkerPackage mdx{.module_id = "org.b.mdx", .provides = {"import.mdx"}};
  mdx.source_filters = {{"MDX", {"mdx"}, true}};
  add(mdx);
  add({.module_id = "org.a.dsl", .provides = {"import.dsl"}});
  add({.module_id = "org.c.zip", .provides = {"import.zip"}});
  add({.module_id = "org.d.ui", .provides = {"import.dsl"}, .ui = true});
  add({.module_id = "org.e.export", .provides = {"export.mdict"}, .export_contract = 1});
  add({.module_id = "org.f.short", .provides = {"import"}});
  activate();
  auto formats = import_formats(*root_.manager());
  ASSERT_TRUE(formats) << formats.error();
  // Three of the six modules are left out: the UI module although it provides import.dsl, the
  // exporter, and the one whose capability is a bare "import" with no format after it.
  ASSERT_EQ(formats->size(), 3u);
  EXPECT_EQ((*formats)[0].module_id.str(), "org.a.dsl");
  EXPECT_TRUE((*formats)[0].dsl);
  EXPECT_EQ((*formats)[1].module_id.str(), "org.b.mdx");
  EXPECT_TRUE((*formats)[1].mdx);
  EXPECT_EQ((*formats)[1].filters, mdx.source_filters);
  EXPECT_EQ((*formats)[2].module_id.str(), "org.c.zip");
  // The converter panel sees only what it can convert again.
  auto converter = source_formats(*root_.manager(), id("ru.brindlow.converter"));
  ASSERT_TRUE(converter);
  // The zip importer drops out, which leaves org.a.dsl and org.b.mdx, still in id order.
  ASSERT_EQ(converter->size(), 2u);
  EXPECT_EQ((*converter)[1].module_id.str(), "org.b.mdx");
  // The narrowing depends on the id of the asking module; this other id gets all three importers.
  EXPECT_EQ(source_formats(*root_.manager(), id("ru.brindlow.reader"))->size(), 3u);
}

TEST_F(ImportFormatsTest, CapabilityLookupCountsOnlyActiveWorkers) {
  add({.module_id = "org.d.ui", .provides = {"import.dsl"}, .ui = true});
  add({.module_id = "org.m.mdx", .provides = {"import.mdx"}});
  // Cached but never activated: not counted.
  auto exporter = root_.cache(
      {.module_id = "org.e.export", .provides = {"export.mdict"}, .export_contract = 1});
  ASSERT_TRUE(exporter) << exporter.error();
  activate();
  auto snapshot = root_.manager()->snapshot();
  ASSERT_TRUE(snapshot);
  // "dsl" is null because its only provider is a UI module, and "mdict" is false because the
  // exporter is not active. "mdx" gives the id of the worker that provides it. "dsl_output" is
  // true with no module here to supply it.
  const auto data = export_capabilities_data(*snapshot, "/tmp/out");
  EXPECT_EQ(
      json::compact_text(data),
      R"({"dsl":null,"dsl_output":true,"folder":"/tmp/out","mdict":false,"mdx":"org.m.mdx"})");
}

TEST_F(ImportFormatsTest, BindingOfTheActiveImporter) {
  // This importer is installed, the next one is only cached. Both become active, so the rows below
  // can tell being active from being installed.
  const auto dsl = add({.module_id = "org.a.dsl", .provides = {"import.dsl"}}, true);
  add({.module_id = "org.b.notinstalled", .provides = {"import.dsl"}});
  activate();
  auto binding = current_import_binding(*root_.manager(), dsl.id);
  ASSERT_TRUE(binding) << binding.error();
  EXPECT_EQ(binding->module_ref, dsl);
  EXPECT_EQ(binding->worker_protocol, 1u);
  EXPECT_EQ(binding->import_contract, 1u);
  // Naming a capability is optional; when named, the module has to provide it.
  EXPECT_TRUE(current_import_binding(*root_.manager(), dsl.id, "import.dsl"));
  struct Row {
    const char* module;
    std::optional<std::string_view> capability;
    const char* code;
  };
  // A module without the capability and a module that is absent give the same code. One that is
  // active but not installed gives a different code, so callers can tell the two situations apart.
  const Row rows[] = {
      {"org.a.dsl", "import.mdx", "capability_unavailable"},
      {"org.z.absent", std::nullopt, "capability_unavailable"},
      {"org.b.notinstalled", std::nullopt, "module_version_unavailable"},
  };
  for (const Row& row : rows) {
    auto refused = current_import_binding(*root_.manager(), id(row.module), row.capability);
    ASSERT_FALSE(refused) << row.module;
    EXPECT_EQ(refused.error().code, row.code) << row.module;
  }
  EXPECT_EQ(current_import_binding(*root_.manager(), dsl.id, "import.mdx").error().message,
            "Установите совместимый модуль импорта");
}

}  // namespace
}  // namespace vorlane_desktop::module_service
