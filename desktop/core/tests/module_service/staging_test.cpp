// Import staging over a real engine and module root: dropped files and
// archives become registered selections, through the password and archive
// prompts, and nothing staged outlives a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../import_sources/zip_fixture.hpp"
#include "staging_fixture.hpp"
#include "vorlane_desktop/module_service/prepare_sources.hpp"
#include "vorlane_desktop/module_service/source_registry.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::module_service::testing {
namespace {

using import_sources::testing::LibzipEntry;
using import_sources::testing::write_with_libzip;

// Refusals with different codes carry this same text, so the tests that pass it pin down the
// message as well as the code.
constexpr const char* kGeneral = "Не удалось выполнить операцию UI-модуля";

class PrepareSourceTest : public StagingTest {
 protected:
  // A failed write only marks the test as failed and the path is still returned, so a later
  // staging error may just follow from a zip that was never written.
  stdfs::path archive(const std::string& name, const std::vector<LibzipEntry>& entries) {
    const auto path = sources() / name;
    EXPECT_TRUE(write_with_libzip(path, entries));
    return path;
  }
  // The one member is encrypted under the password "right"; the tests below open it with that word
  // and use up attempts with other ones.
  stdfs::path locked(const std::string& name, const std::string& member = "dict.dsl") {
    return archive(name, {{member, "#NAME \"x\"\n", true, std::string("right")}});
  }
};

TEST_F(PrepareSourceTest, ADroppedDictionaryIsRegisteredForItsImporter) {
  const auto dsl = source("dict.dsl");
  const auto css = source("dict.css");
  const auto reply = staged(dropped({dsl, css}));
  EXPECT_EQ(reply["module_id"], "ru.brindlow.import.dsl");
  EXPECT_EQ(reply["format"], "dsl");
  EXPECT_EQ(reply["file_names"], Json::parse(R"(["dict.dsl","dict.css"])"));
  // The reply is built around the dictionary: its path is the one displayed and its name comes
  // first, while the style sheet only travels along as an attachment.
  EXPECT_EQ(reply["display_path"], dsl.string());
  const auto id = reply["selection_id"].get<std::string>();
  // One staging is recorded twice, as a selection of the session and as a source of the engine,
  // and the selection id in the reply is the key that finds it in the engine.
  EXPECT_EQ(selections(panel_), 1u);
  ASSERT_EQ(engine_sources(), 1u);
  EXPECT_EQ(engine_source(id).selection.main, dsl);
  EXPECT_EQ(engine_source(id).selection.attachments, std::vector<stdfs::path>{css});
  EXPECT_FALSE(engine_source(id).workspace) << "a plain file is imported where it lies";
  // Two dictionaries of supported formats are no one choice.
  expect_error(prepare(dropped({dsl, source("other.dsl")})), "importer_selection_required",
               "Выберите один словарь поддерживаемого формата и связанные файлы");
}

TEST_F(PrepareSourceTest, AdmissionComesBeforeTheRequest) {
  // The refused call ids are zero, a leading zero, 129 digits, a letter among the digits and
  // nothing at all. The file dropped with them is a good one, so the refusal can only come from
  // the id.
  for (const auto& id : std::vector<std::string>{"0", "01", std::string(129, '1'), "1a", ""})
    expect_error(prepare(dropped({source("dict.dsl")}), id), "module_frame_invalid", kGeneral);
  // The shortest and the longest id that pass: one digit, and a 1 followed by 127 zeros, which
  // makes 128 digits.
  for (const auto& id : std::vector<std::string>{"7", "1" + std::string(127, '0')})
    EXPECT_TRUE(prepare(dropped({source("dict.dsl")}), id)) << id;
  // The pad alone is 1,048,576 bytes, so with the JSON around it the envelope is larger than 1
  // MiB.
  std::string large =
      envelope(R"({"kind":"dropped","paths":[],"pad":")" + std::string(1'048'576, 'x') + "\"}");
  expect_error(prepare(large), "module_frame_invalid");
  {
    // Holding the session's gate plays the part of a preparation that is still running. The block
    // ends the hold, so the calls after it are judged by their content again and not refused as
    // busy.
    auto busy = session(panel_)->preparation_gate.try_acquire();
    ASSERT_TRUE(busy);
    expect_error(prepare(dropped({source("dict.dsl")})), "source_preparation_busy", kGeneral);
  }
  // These two pass admission and fail on the request itself, one for a kind that does not exist
  // and one for its API version, each with a code of its own.
  expect_error(prepare(envelope(R"({"kind":"unknown"})")), "invalid_data");
  expect_error(prepare(R"({"request":{"api_version":2,"data":{"kind":"clipboard"}}})"),
               "unsupported_api_version");
}

TEST_F(PrepareSourceTest, SetsOfOneToTwoHundredFiftySixAbsolutePaths) {
  std::vector<stdfs::path> many;
  // The .bin files make the limit visible: 256 of them get past the count check and fail only
  // because there is no dictionary, whereas the 257th file changes the code to invalid_source.
  for (int i = 0; i < 256; ++i) many.push_back(source("note-" + std::to_string(i) + ".bin"));
  // Accepted, though none of them is a dictionary.
  expect_error(prepare(dropped(many)), "importer_selection_required");
  many.push_back(source("one-more.bin"));
  expect_error(prepare(dropped(many)), "invalid_source", kGeneral);
  expect_error(prepare(dropped({})), "invalid_source");
  // An empty set and a relative path get the same code as a set that is too large, so a caller
  // cannot tell the three apart by the code.
  expect_error(prepare(dropped({"relative/dict.dsl"})), "invalid_source");
}

TEST_F(PrepareSourceTest, NothingPendingForAPasswordOrAChoice) {
  expect_error(prepare(password("x")), "source_selection_expired", kGeneral);
  expect_error(prepare(choice(0)), "source_selection_expired", kGeneral);
  // A clipboard candidate is taken by the first call that names any id.
  {
    // The session's clipboard field is written under its mutex, and the block releases the lock
    // before prepare runs on the same session.
    std::lock_guard lock(session(panel_)->clipboard_mutex);
    session(panel_)->clipboard = ClipboardCandidate{"aa", nullptr};
  }
  const auto clipboard = [](const std::string& id) {
    return envelope(R"({"kind":"clipboard","candidate_id":")" + id + "\"}");
  };
  expect_error(prepare(clipboard("bb")), "source_selection_expired");
  expect_error(prepare(clipboard("aa")), "source_selection_expired");
}

TEST_F(PrepareSourceTest, TheClipboardsFilesAndLinksAreStaged) {
  const auto dsl = source("copied.dsl");
  // The first field holds copied files and the second copied text. Here only a file is present, so
  // the request needs no candidate id and the file is staged like a dropped one.
  framework_.put_on_clipboard(app::ClipboardContent{{dsl}, ""});
  EXPECT_EQ(staged(envelope(R"({"kind":"clipboard"})"))["display_path"], dsl.string());

  // A link offered as a candidate is downloaded into the staged workspace.
  auto server = vorlane_http::testing::TestServer::start_plain();
  ASSERT_TRUE(server) << server.error();
  const auto zip = archive("served.zip", {{"dict.dsl", "#NAME \"x\"\n"}});
  // The archive is read in binary mode and served byte for byte, so what is downloaded is a
  // readable zip.
  std::ifstream in(zip, std::ios::binary);
  (*server)->answer("/files/dict.zip",
                    {.body = std::string(std::istreambuf_iterator<char>(in), {})});
  framework_.put_on_clipboard(app::ClipboardContent{{}, (*server)->url("/files/dict.zip")});
  // serve_call receives only the host, so the host must be given the framework whose clipboard
  // holds the link before it can offer a candidate.
  host_->set_framework(&framework_);
  // Staging a link takes two calls: this one answers with a candidate id, and the prepare call
  // below names that id to have the link downloaded.
  auto offer = serve_call(*host_, panel_, "1", "clipboard_import_candidate",
                          vorlane_model::json::parse_value(envelope("null")).value(),
                          shell::system_spawner());
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE((*offer)["data"].is_object()) << *offer;
  const auto id = (*offer)["data"]["id"].get<std::string>();
  const auto reply = staged(envelope(R"({"kind":"clipboard","candidate_id":")" + id + R"("})"));
  EXPECT_EQ(reply["module_id"], "ru.brindlow.import.dsl") << reply;
  const auto& registered = engine_source(reply["selection_id"].get<std::string>());
  ASSERT_TRUE(registered.workspace);
  // The workspace holds the download under the file name from the URL, and beside it the archive
  // under a numbered name. The selection points at the numbered one.
  EXPECT_TRUE(stdfs::is_regular_file(registered.workspace->path() / "download/dict.zip"));
  EXPECT_EQ(registered.selection.main, registered.workspace->path() / "archive-0.zip");
  // The progress field is read under its own mutex, as it is shared with the code that downloads.
  std::lock_guard lock(session(panel_)->download_progress_mutex);
  EXPECT_FALSE(session(panel_)->download_progress) << "no download runs any more";
}

TEST_F(PrepareSourceTest, ThreePasswordAttemptsForEachArchive) {
  const auto first = locked("first.zip");
  EXPECT_EQ(staged(dropped({first})),
            Json::parse(R"({"attempts_left":3,"file_name":"first.zip","status":"password"})"));
  // A wrong password is an ordinary reply and not an error while attempts remain: the count goes
  // from 3 to 2 to 1, and only the third wrong one turns into archive_password_exhausted.
  EXPECT_EQ(staged(password("wrong"))["attempts_left"], 2);
  EXPECT_EQ(staged(password("wrong"))["attempts_left"], 1);
  ASSERT_EQ(workspaces().size(), 1u) << "the prompt keeps the pending source's workspace";
  expect_error(prepare(password("wrong")), "archive_password_exhausted",
               "Неверный пароль ZIP после трёх попыток.");
  // Running out of attempts ends the whole staging. The pending source and its workspace are gone,
  // so even the right password then finds no prompt to answer.
  EXPECT_FALSE(pending(panel_));
  EXPECT_TRUE(workspaces().empty());
  expect_error(prepare(password("right")), "source_selection_expired");

  // Two archives of one set: the second starts at three again.
  const auto second = locked("second.zip", "readme.md");
  EXPECT_EQ(staged(dropped({first, second}))["attempts_left"], 3);
  EXPECT_EQ(staged(password("wrong"))["attempts_left"], 2);
  // The right password for first.zip does not finish the staging but moves the prompt on to
  // second.zip. The counts run 3, 2, then 3 again, so the wrong attempt is not carried over.
  const auto next = staged(password("right"));
  EXPECT_EQ(next["file_name"], "second.zip");
  EXPECT_EQ(next["attempts_left"], 3);
  const auto reply = staged(password("right"));
  EXPECT_EQ(reply["module_id"], "ru.brindlow.import.dsl") << reply;
  EXPECT_EQ(reply["display_path"], first.string());
  const auto& registered = engine_source(reply["selection_id"].get<std::string>());
  ASSERT_TRUE(registered.workspace);
  // Staged archives are numbered from zero, and the main file is number 0 here, the archive that
  // was dropped first and holds the dictionary.
  EXPECT_EQ(registered.selection.main, registered.workspace->path() / "archive-0.zip");
  // Once the last password has led to a registered selection nothing stays pending, unlike a
  // dictionary choice, whose prompt can be answered again.
  EXPECT_FALSE(pending(panel_));
}

TEST_F(PrepareSourceTest, PasswordsUpToFourKibibytes) {
  const auto archive_path = locked("first.zip");
  EXPECT_EQ(staged(dropped({archive_path}))["attempts_left"], 3);
  // 4097 bytes is one over the limit. The refusal costs no attempt: the 4096-byte password after
  // it is tried, found wrong and brings the count from 3 to 2.
  expect_error(prepare(password(std::string(4097, 'p'))), "invalid_archive_password", kGeneral);
  EXPECT_TRUE(pending(panel_)) << "a refused password leaves the prompt standing";
  EXPECT_EQ(staged(password(std::string(4096, 'p')))["attempts_left"], 2);
}

// Whether the archive is opened, refused or never reached, the request
// the password came in holds none of it once the call is over.
TEST_F(PrepareSourceTest, NoCopyOfAPasswordOutlivesItsCall) {
  const auto archive_path = locked("first.zip");
  // The search runs over the whole dumped request of the last call, so a copy under any key would
  // be found, not only one in the password field.
  const auto left_in_request = [this](const std::string& secret) {
    return last_args_.dump().find(secret) != std::string::npos;
  };
  expect_error(prepare(password("before-any-prompt")), "source_selection_expired", kGeneral);
  EXPECT_FALSE(left_in_request("before-any-prompt"));
  EXPECT_EQ(staged(dropped({archive_path}))["attempts_left"], 3);
  expect_error(prepare(password(std::string(4097, 'q'))), "invalid_archive_password", kGeneral);
  // Looking for four letters instead of all 4097 also catches a password that was wiped only in
  // part.
  EXPECT_FALSE(left_in_request("qqqq"));
  EXPECT_EQ(staged(password("a-wrong-one"))["attempts_left"], 2);
  EXPECT_FALSE(left_in_request("a-wrong-one"));
  EXPECT_TRUE(staged(password("right"))["selection_id"].is_string());
  EXPECT_FALSE(left_in_request("right"));
  EXPECT_EQ(last_args_["request"]["data"]["kind"], "") << "the shape stays, its texts are wiped";
}

TEST_F(PrepareSourceTest, APlainFileBeatsAnArchive) {
  // The zip is dropped first and holds a dictionary too, so the plain file wins by its kind and
  // not by its place in the set.
  const auto zip = archive("bundle.zip", {{"inner.dsl", "#NAME \"y\"\n"}});
  const auto dsl = source("dict.dsl");
  const auto reply = staged(dropped({zip, dsl}, "\"auto\""));
  EXPECT_EQ(reply["display_path"], dsl.string());
  // The archive follows as a related file and is listed under its staged name, not as bundle.zip.
  EXPECT_EQ(reply["file_names"], Json::parse(R"(["dict.dsl","archive-0.zip"])"));
  // The request names an encoding, which for an archive on its own leads to a look at its members.
  // The plain dictionary makes that step needless.
  EXPECT_TRUE(importer_->inspected().empty()) << "no archive members listed";
}

TEST_F(PrepareSourceTest, AnArchiveOfSeveralDictionariesAsksWhichOne) {
  const auto zip =
      archive("two.zip",
              {{"a.dsl", "#NAME \"a\"\n"}, {"b.dsl", "#NAME \"b\"\n"}, {"c.dsl", "#NAME \"c\"\n"}});
  // The importer lists two of the three; only those are offered.
  importer_->list(std::vector<std::string>{"b.dsl", "a.dsl"});
  // The importer answers with b before a, but the prompt shows a as 0 and b as 1, so the ids count
  // the offered list and not the importer's answer. c.dsl gets no id.
  EXPECT_EQ(staged(dropped({zip}, "\"auto\"")),
            Json::parse(R"({"items":[{"id":0,"name":"a.dsl"},{"id":1,"name":"b.dsl"}],)"
                        R"("status":"archive_dictionaries"})"));
  ASSERT_EQ(importer_->inspected().size(), 1u);
  EXPECT_EQ(importer_->inspected()[0].main.filename(), "archive-0.zip");
  EXPECT_EQ(workspaces().size(), 1u) << "the inspection's own workspace is gone";

  // Only ids 0 and 1 were offered, so 2 is the first one out of range. The refusal leaves the
  // prompt standing for the next choice.
  expect_error(prepare(choice(2)), "invalid_source", kGeneral);
  EXPECT_TRUE(pending(panel_));
  const auto reply = staged(choice(1));
  // The displayed path joins the archive the user dropped with the member chosen, although the
  // file that will be imported is the staged copy.
  EXPECT_EQ(reply["display_path"], zip.string() + " › b.dsl");
  EXPECT_EQ(reply["format"], "dsl");
  const auto& registered = engine_source(reply["selection_id"].get<std::string>());
  // A DSL member is not unpacked: the main file stays the whole archive, and the member's name
  // tells the importer what to read in it.
  EXPECT_EQ(registered.selection.archive_member, "b.dsl");
  ASSERT_TRUE(registered.workspace);
  EXPECT_EQ(registered.selection.main, registered.workspace->path() / "archive-0.zip");
  // The prompt stands for another choice, in a workspace of its own.
  EXPECT_TRUE(pending(panel_));
  EXPECT_EQ(staged(choice(0))["display_path"], zip.string() + " › a.dsl");
  // Two registered choices and the prompt itself each own a workspace, which makes three.
  // Discarding the prompt takes away only its own and leaves the two selections usable.
  EXPECT_EQ(workspaces().size(), 3u);
  EXPECT_TRUE(discard(panel_).is_null());
  EXPECT_EQ(workspaces().size(), 2u) << "discarding drops the pending source's workspace";
}

TEST_F(PrepareSourceTest, AtMostTwoHundredFiftySixChoices) {
  std::vector<LibzipEntry> members;
  // Each MDX member is a choice, so 257 of them are one more than a prompt may hold. The refusal
  // keeps no workspace either.
  for (int i = 0; i < 257; ++i) members.push_back({"d" + std::to_string(i) + ".mdx", "m"});
  const auto all = archive("all.zip", members);
  expect_error(prepare(dropped({all}, "\"auto\"")), "archive_limit", kGeneral);
  EXPECT_TRUE(workspaces().empty());
  // Without the last member 256 remain, with ids from 0 to 255.
  members.pop_back();
  const auto fewer = archive("fewer.zip", members);
  const auto prompt = staged(dropped({fewer}, "\"auto\""));
  ASSERT_EQ(prompt["items"].size(), 256u);
  // d255 in the last place shows that the names are not sorted as plain text, which would end with
  // d99.
  EXPECT_EQ(prompt["items"][255], Json::parse(R"({"id":255,"name":"d255.mdx"})"));
}

TEST_F(PrepareSourceTest, WithoutAnEncodingAnArchiveIsStagedWhole) {
  const auto zip = archive("two.zip", {{"a.dsl", "#NAME \"a\"\n"}, {"b.dsl", "#NAME \"b\"\n"}});
  const auto reply = staged(dropped({zip}));
  EXPECT_EQ(reply["display_path"], zip.string());
  // With no archive member set, the selection stands for the entire zip. The importer was not
  // asked to list it, even though it holds two dictionaries.
  EXPECT_FALSE(engine_source(reply["selection_id"].get<std::string>()).selection.archive_member);
  EXPECT_TRUE(importer_->inspected().empty());
  // With one, an archive of one dictionary is staged without a prompt.
  const auto one = archive("one.zip", {{"only.dsl", "#NAME \"o\"\n"}, {"read.me", "x"}});
  EXPECT_EQ(staged(dropped({one}, "\"auto\""))["display_path"], one.string() + " › only.dsl");
  // An importer that cannot list archives offers no choice: staged whole.
  importer_->list(std::nullopt);
  EXPECT_EQ(staged(dropped({zip}, "\"auto\""))["display_path"], zip.string());
  // Two archives were staged with an encoding but only one was inspected. The importer has to be
  // asked before it can answer that it lists nothing, so that one is two.zip, and one.zip was
  // settled without it.
  EXPECT_EQ(importer_->inspected().size(), 1u);
  // The three registered selections have one workspace each, since staging an archive always ends
  // in a copy of its own here.
  EXPECT_EQ(workspaces().size(), 3u);
}

// Keeps the order of the fingerprints and drops their folders, so a comparison checks both which
// files were copied and in what order, without the workspace path.
std::vector<std::string> fingerprint_names(const vorlane_host::RegisteredSource& source) {
  std::vector<std::string> names;
  for (const auto& print : source.fingerprints) names.push_back(print.path.filename().string());
  return names;
}

TEST_F(PrepareSourceTest, AnMdxIsCopiedWithItsVolumesInOrderAndFingerprinted) {
  const auto mdx = source("dict.mdx", "mdx");
  // The volumes are created out of order and are not part of the drop; staging finds them because
  // they lie beside the MDX.
  for (const auto* name : {"dict.mdd", "dict.2.mdd", "dict.10.mdd", "dict.1.mdd", "dict.css"})
    source(name, name);
  const auto reply = staged(dropped({mdx}));
  EXPECT_EQ(reply["module_id"], "ru.brindlow.import.mdx");
  EXPECT_EQ(reply["format"], "mdx");
  EXPECT_EQ(reply["display_path"], mdx.string());
  const auto& registered = engine_source(reply["selection_id"].get<std::string>());
  ASSERT_TRUE(registered.workspace);
  // Unlike a DSL file, which is imported where it lies, an MDX is copied into a workspace together
  // with its companions, and the selection points at the copy.
  EXPECT_EQ(registered.selection.main, registered.workspace->path() / "mdx-input/dict.mdx");
  // The unnumbered volume comes first and the others follow by number: 1, 2, 10. Sorted as text,
  // 10 would come before 2.
  EXPECT_EQ(fingerprint_names(registered),
            (std::vector<std::string>{"dict.mdx", "dict.mdd", "dict.1.mdd", "dict.2.mdd",
                                      "dict.10.mdd", "dict.css"}));
}

TEST_F(PrepareSourceTest, AnMdxChosenInsideAnArchiveIsCopiedOutOfIt) {
  const auto zip =
      archive("mdict.zip", {{"a.mdx", "a"}, {"a.mdd", "res"}, {"b.mdx", "b"}, {"b.css", "c"}});
  // An encoding chosen by hand leads to the prompt just as the automatic one does.
  EXPECT_EQ(staged(dropped({zip}, R"({"manual":"cp1251"})")),
            Json::parse(R"({"items":[{"id":0,"name":"a.mdx"},{"id":1,"name":"b.mdx"}],)"
                        R"("status":"archive_dictionaries"})"));
  EXPECT_TRUE(importer_->inspected().empty()) << "every MDX member is a choice as it is";
  const auto reply = staged(choice(0));
  EXPECT_EQ(reply["display_path"], zip.string() + " › a.mdx");
  EXPECT_EQ(reply["format"], "mdx");
  const auto& registered = engine_source(reply["selection_id"].get<std::string>());
  // The archive folder's style sheets go with it, the other MDX does not.
  EXPECT_EQ(fingerprint_names(registered), (std::vector<std::string>{"a.mdx", "a.mdd", "b.css"}));
  // The chosen MDX was copied out as a file, so the selection names no archive member, in contrast
  // to a DSL chosen inside an archive.
  EXPECT_FALSE(registered.selection.archive_member);
}

TEST_F(PrepareSourceTest, TheNinthSelectionIsRefusedAndLeavesNothingInTheEngine) {
  // Eight plain files fill the session. They have no workspaces, so one that is found at the end
  // could only belong to the refused ninth.
  for (int i = 0; i < 8; ++i) staged(dropped({source("d" + std::to_string(i) + ".dsl")}));
  ASSERT_EQ(engine_sources(), 8u);
  const auto zip = archive("ninth.zip", {{"n.dsl", "#NAME \"n\"\n"}});
  expect_error(prepare(dropped({zip})), "source_selection_expired", kGeneral);
  // The ninth is an archive, so work was already done for it when it was refused; both the engine
  // and the session must still count eight.
  EXPECT_EQ(engine_sources(), 8u);
  EXPECT_EQ(selections(panel_), 8u);
  EXPECT_TRUE(workspaces().empty()) << "the refused selection's workspace went with it";
}

TEST_F(PrepareSourceTest, FormatsAreThoseOfTheSessionsPanel) {
  const auto text = source("notes.txt");
  // An importer that is neither the DSL nor the MDX one has no format.
  auto reply = staged(dropped({text}));
  EXPECT_EQ(reply["module_id"], "org.test.import.text");
  EXPECT_TRUE(reply["format"].is_null());
  // The converter only converts DSL and MDX sources.
  const auto converter = open_panel("ru.brindlow.converter");
  expect_error(prepare(converter, dropped({text}), "1"), "importer_selection_required");
  auto dsl = prepare(converter, dropped({source("dict.dsl")}), "1");
  ASSERT_TRUE(dsl) << dsl.error();
  EXPECT_EQ((*dsl)["data"]["format"], "dsl");
}

TEST_F(PrepareSourceTest, AModuleThatIsNoFormatRegistersWithFormatNull) {
  // The staged source is built by hand to reach registration without staging, since a module id
  // like this one would not come out of a dropped dictionary. The last field is the display path,
  // which the reply repeats unchanged.
  StagedSource staged{*vorlane_module_contracts::manifest::ModuleId::from_str("org.other.thing"),
                      {},
                      std::nullopt,
                      {},
                      "shown"};
  staged.selection.main = source("dict.dsl");
  auto reply = register_source_choice(*host_, *session(panel_), std::move(staged));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE((*reply)["data"]["format"].is_null());
  EXPECT_EQ((*reply)["data"]["display_path"], "shown");
  EXPECT_EQ((*reply)["api_version"], 1);
  EXPECT_EQ((*reply)["t_service_ms"], 0);
}

TEST_F(PrepareSourceTest, ASessionClosedDuringStagingKeepsNothing) {
  const auto zip = archive("two.zip", {{"a.dsl", "#NAME \"a\"\n"}, {"b.dsl", "#NAME \"b\"\n"}});
  const auto panel = panel_;
  // This reference keeps the session object alive after the host has closed it, so its pending
  // source can still be looked at.
  auto held = session(panel);
  // Closed while the importer lists the archive: the prompt is not kept.
  importer_->list(std::vector<std::string>{"a.dsl", "b.dsl"});
  // The callback runs inside prepare, in the middle of the listing, which places the close after
  // the archive was staged and before the prompt is stored.
  importer_->on_inspect([&] { host_->close(panel); });
  expect_error(prepare(dropped({zip}, "\"auto\"")), "module_session_closed");
  EXPECT_TRUE(workspaces().empty());
  std::lock_guard lock(held->pending_source_mutex);
  EXPECT_FALSE(held->pending_source);
}

TEST_F(PrepareSourceTest, ASessionClosedBeforeRegistrationRegistersNothing) {
  const auto zip = archive("one.zip", {{"a.dsl", "#NAME \"a\"\n"}, {"b.dsl", "#NAME \"b\"\n"}});
  const auto panel = panel_;
  // With one dictionary listed there is no prompt, and staging goes straight on to registration.
  // The closed session is therefore noticed there, with another code than when a prompt was about
  // to be kept.
  importer_->list(std::vector<std::string>{"a.dsl"});
  importer_->on_inspect([&] { host_->close(panel); });
  expect_error(prepare(dropped({zip}, "\"auto\"")), "source_selection_expired");
  EXPECT_EQ(engine_sources(), 0u);
  EXPECT_TRUE(workspaces().empty());
}

// A failure at any file call, the engine's included, leaves no workspace
// and nothing registered or pending.
TEST_F(PrepareSourceTest, EachFailedFileCallLeavesNoWorkspace) {
  const auto zip = archive("dict.zip", {{"dict.dsl", std::string(100'000, 'd')}});
  vorlane_testing::FaultFileSystem counting;
  // A first run without faults counts the file calls of a successful staging, and the loop then
  // fails each of them in turn.
  std::size_t calls = 0;
  {
    vorlane_model::fs::ScopedFileSystem installed(counting);
    const auto reply = staged(dropped({zip}));
    calls = counting.calls();
    // Forgetting the source gives up its workspace, so the loop starts with no workspace left over
    // from the counting run.
    engine_->forget_source(reply["selection_id"].get<std::string>());
  }
  // Without this check a file system that saw no calls would let the loop below pass without
  // testing anything.
  ASSERT_GT(calls, 10u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    vorlane_testing::FaultFileSystem failing;
    failing.fail_call(nth, EIO);
    // The result is kept outside the block so that the failing file system is uninstalled before
    // the checks look at the folders.
    std::optional<vorlane_model::error::Result<Json>> outcome;
    {
      vorlane_model::fs::ScopedFileSystem installed(failing);
      outcome = prepare(dropped({zip}));
    }
    // A failed file call need not fail the staging. If it succeeded all the same, it must own
    // exactly one workspace, which goes when the source is forgotten.
    if (*outcome) {
      EXPECT_EQ(workspaces().size(), 1u) << nth;
      engine_->forget_source((**outcome)["data"]["selection_id"].get<std::string>());
    } else {
      EXPECT_EQ(engine_sources(), 0u) << nth;
      EXPECT_FALSE(pending(panel_)) << nth;
    }
    EXPECT_TRUE(workspaces().empty())
        << nth << ": " << (*outcome ? "staged" : outcome->error().code);
  }
}

TEST_F(PrepareSourceTest, TheSourceDialogStartsTheStaging) {
  // The default id "0" is accepted here, and so is "007" below, although prepare refuses zero and
  // leading zeros. A letter is still refused.
  const auto call = [&](const std::string& options, const std::string& call_id = "0") {
    return ::vorlane_desktop::testing::run_awaited(
        runtime_,
        select_import_sources(*host_, framework_, runtime_, panel_, call_id,
                              vorlane_model::json::parse_value(envelope(options)).value()));
  };
  framework_.answer_dialogs({source("dict.dsl")});
  auto reply = call(R"({"include_resource_folder":false})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["data"]["module_id"], "ru.brindlow.import.dsl");
  framework_.answer_dialogs({});
  // The options are given as an array by position here instead of an object by name, and both
  // forms are accepted. The empty dialog answer then yields a null reply, not an error.
  reply = call(R"([null,null,false])", "007");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE((*reply)["data"].is_null()) << "a cancelled dialog";
  expect_error(call(R"({"module_id":"org.none.here","include_resource_folder":false})"),
               "capability_unavailable", "Установите совместимый модуль импорта");
  // Restricted to one importer, a file of another is no candidate.
  framework_.answer_dialogs({source("dict.dsl")});
  expect_error(call(R"({"module_id":"ru.brindlow.import.mdx","include_resource_folder":false})"),
               "importer_selection_required");
  // An empty object is refused because include_resource_folder has no default.
  expect_error(call("{}"), "invalid_data");
  expect_error(call(R"({"include_resource_folder":false})", "x"), "module_frame_too_large");
}

}  // namespace
}  // namespace vorlane_desktop::module_service::testing
