// The signed starter package as the host runs it: the export canary under
// the worker probe, and real exports through the worker program read back
// with the MDict reader and imported again through the MDX importer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "import_run.hpp"
#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet_testing/resource_bytes.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_mdict_export/export_package.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime/export/run_export.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_modules_testing/starter_package.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_mdict_export {
namespace {

using vorlane_model::entry::HeadwordKind;
using vorlane_model::entry::ImportedEntry;
using vorlane_module_contracts::export_::ExportGrantV1;
using vorlane_module_contracts::wire::NativePathV1;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream closes at the end of its statement, so the file is complete on disk when
// the function returns.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The explicit length is needed because the literal contains zero bytes: without it the string
// would stop at the first one, after 8 of its 16 bytes. The sound below needs its length of 19 for
// the same reason.
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kSound("OggS\0\x02 canary sound", 19);
const std::string kOwnSheet = ".own { color: red; }";
// The references use forward slashes and have no leading separator. The export keeps this markup
// as it stands, while the resources it names are read back under backslash keys.
const std::string kCatHtml =
    "<p>Кот <img class=\"dsl-image\" src=\"pics/cat.png\" alt=\"\"> "
    "<a class=\"dsl-sound\" href=\"sound://meow.ogg\">\xE2\x96\xB6</a></p>";
const std::string kDogHtml = "<p>Dog, see <a href=\"entry://кот\">кот</a></p>";
const std::string kOtherDogHtml = "<p>Another dog</p>";

// The first headword doubles as the display headword, so the list must not be empty: front() on an
// empty vector is undefined. Each headword is stored both raw and as text with its normalized
// form.
ImportedEntry article(std::string id, std::vector<std::pair<std::string, HeadwordKind>> headwords,
                      std::string html, std::vector<std::string> resources = {}) {
  ImportedEntry entry;
  entry.source_id = id;
  entry.source_name = "test";
  entry.source_line = 1;
  for (const auto& [text, kind] : headwords) {
    entry.raw_headwords.push_back(text);
    entry.headwords.push_back({text, vorlane_model::entry::normalize_text(text), kind});
  }
  entry.display_headword = headwords.front().first;
  entry.html = std::move(html);
  entry.resource_keys = std::move(resources);
  entry.source_fingerprint = std::string(64, 'a');
  return entry;
}

// Stages the exporter afresh for each test and offers the steps the tests chain: build_package
// makes the input, grant_for names it together with the output folder, and run starts the worker
// program on that grant. The tests then read the files found in output().
class ExportWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ =
        vorlane_modules_testing::staged_package(VORLANE_EXPORT_MDICT_PACKAGE, folder_ / "staging");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use module_
    // without checking it.
    ASSERT_NE(module_, nullptr);
  }

  // A package with pictures, sound, its own style sheet, alternate
  // headwords and two articles under one headword.
  vorlane_storage::package::PreparedPackage build_package() {
    auto metadata = vorlane_model::package::PackageMetadata::make("test-dict", "1");
    metadata.metadata.title = "Тестовый словарь";
    metadata.metadata.description = "Кошки & собаки";
    auto builder = vorlane_storage::package::PackageBuilder::create(folder_ / "package", metadata);
    EXPECT_TRUE(builder) << builder.error();
    const std::map<std::string, std::string> files = {
        {"pics/cat.png", kPicture}, {"meow.ogg", kSound}, {"style.css", kOwnSheet}};
    // Files on disk get plain numbers, so a key with a folder in it does not decide where its
    // bytes lie. The map is sorted by key: meow.ogg is 0, pics/cat.png 1 and style.css 2.
    int n = 0;
    for (const auto& [key, bytes] : files) {
      const auto path = folder_ / "files" / std::to_string(n++);
      write_bytes(path, bytes);
      EXPECT_TRUE(builder->resource({key, path}));
    }
    // These three articles should give five MDX records: three with text, and two links for котик
    // and кошак.
    const ImportedEntry articles[] = {
        article("1",
                {{"кот", HeadwordKind::primary},
                 {"котик", HeadwordKind::alternate},
                 {"кошак", HeadwordKind::alternate}},
                kCatHtml, {"pics/cat.png", "meow.ogg"}),
        article("2", {{"Dog", HeadwordKind::primary}}, kDogHtml),
        article("3", {{"Dog", HeadwordKind::primary}}, kOtherDogHtml),
    };
    for (const auto& entry : articles) EXPECT_TRUE(builder->push(entry));
    // Finishing uses the builder up. The prepared package carries the path and manifest that
    // grant_for copies.
    auto prepared = std::move(*builder).finish();
    EXPECT_TRUE(prepared) << prepared.error();
    return std::move(*prepared);
  }

  ExportGrantV1 grant_for(const vorlane_storage::package::PreparedPackage& package) {
    // The output folder exists before the grant names it. The id, version and digest come from the
    // prepared manifest, so the grant agrees with what open_granted_package compares; a test of a
    // refusal changes one field afterwards.
    std::filesystem::create_directories(output());
    return {*NativePathV1::from_path(package.path), package.manifest.package.dictionary_id,
            package.manifest.package.dictionary_version, package.manifest.content_sha256,
            *NativePathV1::from_path(output())};
  }

  vorlane_model::error::Result<vorlane_module_contracts::export_::ExportResultV1> run(
      const ExportGrantV1& grant) {
    using namespace std::chrono_literals;
    const vorlane_module_runtime::process::WorkerInvocation invocation{
        module_->module_ref, module_->root, module_->manifest.entrypoint, 5000ms, 30000ms, 5000ms};
    return vorlane_module_runtime::export_::run_export(invocation, module_->manifest, grant, {},
                                                       false, {});
  }

  [[nodiscard]] std::filesystem::path output() const { return folder_ / "output"; }

  // Declared before module_ because members are destroyed in reverse order: the reference to the
  // staged module is dropped before the folder it was staged in goes.
  vorlane_testing::TestFolder folder_;
  std::shared_ptr<const vorlane_modules::package::StagedModule> module_;
};

TEST_F(ExportWorkerTest, TheStarterIsTheExporterAndPassesTheExportCanary) {
  const auto& manifest = module_->manifest;
  EXPECT_EQ(manifest.module_id.str(), "ru.brindlow.export.mdict");
  EXPECT_EQ(manifest.version.text(), "1.0.0");
  EXPECT_EQ(manifest.target, vorlane_module_contracts::compatibility::kCoreTarget);
  EXPECT_EQ(manifest.requirements.worker_protocol, 1U);
  EXPECT_EQ(manifest.requirements.export_contract, 1U);
  // An exporter states an export contract and leaves the import contract unset.
  EXPECT_FALSE(manifest.requirements.import_contract);
  // The whole list is compared, so an extra permission or another order fails as well as a missing
  // one. The capabilities below are held to the same rule.
  EXPECT_EQ(manifest.permissions, (std::vector<std::string>{"package.read", "export.write"}));
  auto result = vorlane_module_runtime::probe::WorkerProbe().probe(module_, {}, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->capabilities, std::vector<std::string>{"export.mdict"});
}

// A copy whose program lost its last byte is not the signed exporter any more.
TEST_F(ExportWorkerTest, ACopyWithAnAlteredProgramFailsTheProbe) {
  const auto target = folder_ / "broken";
  std::filesystem::copy(module_->root, target, std::filesystem::copy_options::recursive);
  const auto program = target / module_->manifest.entrypoint;
  // The staged program may be read-only, and resize_file needs write access to the copy.
  std::filesystem::permissions(program, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::filesystem::resize_file(program, std::filesystem::file_size(program) - 1);
  // Only root and lifetime differ from the staged module. The manifest stays the same, so the
  // refusal comes from the shortened program and not from a changed description.
  auto broken = std::make_shared<vorlane_modules::package::StagedModule>(*module_);
  broken->root = target;
  broken->lifetime = nullptr;
  auto result = vorlane_module_runtime::probe::WorkerProbe().probe(broken, {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "worker_entrypoint_invalid");
}

TEST_F(ExportWorkerTest, APackageBecomesAPairTheMdictReaderReadsBack) {
  auto result = run(grant_for(build_package()));
  ASSERT_TRUE(result) << result.error();
  // Scratch data left in the output folder would raise this count. The empty braces make a default
  // directory_iterator, which is the end of the walk.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output()), {}), 2)
      << "the two files and nothing else";

  quillet::types::OpenOptions checking;
  checking.verify_checksums = true;
  auto mdx = quillet::core::MdictFile::open((output() / "dictionary.mdx").string(),
                                            quillet::types::FileKind::Mdx, checking);
  ASSERT_TRUE(mdx) << mdx.error();
  EXPECT_EQ(mdx->header().title, "Тестовый словарь");
  EXPECT_EQ(mdx->header().description, "Кошки & собаки");
  quillet::mdx::MdxFile dictionary(std::move(*mdx));
  const std::string sheet(kStyleSheetLink);
  // This is key order, not the order of building: Dog comes before the Cyrillic keys although кот
  // was pushed first, and котик before кошак because т precedes ш. The two Dog records keep their
  // package order. Link records stand bare, without the style sheet link that the articles begin
  // with.
  const std::vector<std::pair<std::string, std::string>> expected = {{"Dog", sheet + kDogHtml},
                                                                     {"Dog", sheet + kOtherDogHtml},
                                                                     {"кот", sheet + kCatHtml},
                                                                     {"котик", "@@@LINK=кот\r\n"},
                                                                     {"кошак", "@@@LINK=кот\r\n"}};
  auto entries = dictionary.entries();
  for (std::uint64_t i = 0; i < expected.size(); ++i) {
    auto entry = entries.next();
    // Both layers must hold before the key is read. The outer one turns false at the end of the
    // file, which the check after the loop relies on.
    ASSERT_TRUE(entry && *entry) << i;
    EXPECT_EQ((*entry)->key, expected[i].first);
    EXPECT_EQ((*entry)->text, expected[i].second);
  }
  // One more step has to yield nothing, so surplus records fail the test too.
  EXPECT_FALSE(entries.next());

  auto mdd =
      quillet::mdd::MddFile::open_with_options((output() / "dictionary.mdd").string(), checking);
  ASSERT_TRUE(mdd) << mdd.error();
  // Keys come back with a leading backslash and backslash separators: pics/cat.png is now
  // \pics\cat.png. The package did not contain converter.css; the exporter adds it, and the
  // package's own style.css stays beside it.
  const std::vector<std::pair<std::string, std::string>> resources = {
      {"\\converter.css", std::string(vorlane_host::library::kBuiltinStyleSheet)},
      {"\\meow.ogg", kSound},
      {"\\pics\\cat.png", kPicture},
      {"\\style.css", kOwnSheet}};
  // Keys come from this iterator and bytes from span_at by index, so the loop relies on both
  // sharing one order: index 2 has to mean \pics\cat.png in each.
  quillet::core::iter::KeyIter keys(mdd->file());
  for (std::uint64_t i = 0; i < resources.size(); ++i) {
    auto key = keys.next();
    ASSERT_TRUE(key && *key) << i;
    EXPECT_EQ((*key)->key, resources[i].first);
    auto span = mdd->span_at(i);
    ASSERT_TRUE(span && *span);
    auto bytes = quillet_testing::resource_bytes(**span);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, resources[i].second) << resources[i].first;
  }
  EXPECT_FALSE(keys.next());
}

TEST_F(ExportWorkerTest, TheExportImportsAgainWithItsHeadwordsAndResources) {
  ASSERT_TRUE(run(grant_for(build_package())));
  vorlane_mdx_import::testing::ImportRun import;
  import.write("dictionary.mdx", read_bytes(output() / "dictionary.mdx"));
  import.write("dictionary.mdd", read_bytes(output() / "dictionary.mdd"));
  vorlane_mdx_import::testing::RecordingSink sink;
  auto summary = import.run("dictionary.mdx", {"dictionary.mdd"}, sink);
  ASSERT_TRUE(summary) << summary.error();
  // Three and not five: the two link records come back as headwords of кот, not as entries of
  // their own.
  EXPECT_EQ(summary->entries, 3U);
  const auto dogs = sink.articles("Dog");
  ASSERT_EQ(dogs.size(), 2U);
  // The first Dog article is the one that refers to кот. Exactly one link also shows that the
  // style sheet link added by the exporter is not taken for an article link.
  ASSERT_EQ(dogs[0]->links.size(), 1U) << dogs[0]->html;
  EXPECT_EQ(dogs[0]->links[0].kind, vorlane_model::entry::LinkKind::entry);
  EXPECT_EQ(dogs[0]->links[0].target, "кот");
  const auto cats = sink.articles("кот");
  ASSERT_EQ(cats.size(), 1U);
  // Sets ignore order, so only which headwords came back is compared, not their sequence or kind.
  std::set<std::string> cat_headwords;
  for (const auto& headword : cats[0]->headwords) cat_headwords.insert(headword.text);
  EXPECT_EQ(cat_headwords, (std::set<std::string>{"кот", "котик", "кошак"}));
  const std::set<std::string> cat_resources(cats[0]->resource_keys.begin(),
                                            cats[0]->resource_keys.end());
  // The source article named only the picture and the sound. The sheet joins them because the
  // exported markup now links it, while style.css is absent because the article does not refer to
  // it.
  EXPECT_EQ(cat_resources,
            (std::set<std::string>{"\\converter.css", "\\meow.ogg", "\\pics\\cat.png"}));
  // The sink receives every resource of the MDD, including style.css, which no article mentions.
  EXPECT_EQ(sink.resources,
            (std::map<std::string, std::string>{
                {"\\converter.css", std::string(vorlane_host::library::kBuiltinStyleSheet)},
                {"\\meow.ogg", kSound},
                {"\\pics\\cat.png", kPicture},
                {"\\style.css", kOwnSheet}}));
}

TEST_F(ExportWorkerTest, AGrantThatDoesNotNameThePackageIsRefused) {
  auto grant = grant_for(build_package());
  // Path, id and version stay right, so the digest comparison alone has to refuse the package.
  grant.content_sha256 = std::string(64, 'b');
  auto result = run(grant);
  ASSERT_FALSE(result);
  // Both code and message are set inside the worker program, so this also shows that they reach
  // the host unchanged.
  EXPECT_EQ(result.error().code, "export_package_mismatch");
  EXPECT_EQ(result.error().message, "Пакет словаря не совпадает с заданием экспорта");
}

// DSL through the DSL starter into a package, that package through the
// exporter, the pair through the MDX starter: the headwords, the link and
// the picture come out as they went in.
TEST_F(ExportWorkerTest, ADslImportExportedAndImportedAgainKeepsHeadwordsLinksAndResources) {
  using namespace std::chrono_literals;
  // A second module beside the exporter in module_, with a staging folder of its own.
  const auto dsl =
      vorlane_modules_testing::staged_package(VORLANE_DSL_STARTER_PACKAGE, folder_ / "dsl-staging");
  ASSERT_NE(dsl, nullptr);
  // The optional part in parentheses makes кот(ик) stand for two headwords, кот and котик. The
  // later checks rely on both: котик must be among the package's headwords, and the link from
  // собака must lead to кот.
  write_bytes(folder_ / "src" / "d.dsl",
              "#NAME \"Проба\"\n#INDEX_LANGUAGE \"Russian\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
              "кот(ик)\n\t[m1]a [b]cat[/b] [s]cat.png[/s][/m]\n"
              "собака\n\t[m1]a dog, see [ref]кот[/ref][/m]\n");
  // The picture lies in the folder named after the source plus .files. The selection below names
  // only d.dsl, so the importer has to find it from there.
  write_bytes(folder_ / "src" / "d.dsl.files" / "cat.png", kPicture);
  auto metadata = vorlane_model::package::PackageMetadata::make("dsl-dict", "1");
  auto builder = vorlane_storage::package::PackageBuilder::create(folder_ / "package", metadata);
  ASSERT_TRUE(builder) << builder.error();
  const vorlane_module_runtime::process::WorkerInvocation importer{
      dsl->module_ref, dsl->root, dsl->manifest.entrypoint, 5000ms, 30000ms, 500ms};
  const vorlane_model::import::SourceSelection selection{
      folder_ / "src" / "d.dsl", {}, folder_ / "job" / "scratch", std::nullopt};
  // The importer delivers straight into the builder, which is finished only after the import has
  // succeeded.
  auto imported = importer.execute_limited(
      selection, {vorlane_model::import::EncodingChoice::automatic()}, *builder, {}, std::nullopt);
  ASSERT_TRUE(imported) << imported.error();
  auto package = std::move(*builder).finish();
  ASSERT_TRUE(package) << package.error();
  // Reads back the headwords that the DSL import produced; they are the reference for the last
  // comparison instead of a list written by hand.
  auto reader = vorlane_storage::package::PackageReader::open(package->path);
  ASSERT_TRUE(reader) << reader.error();
  std::set<std::string> headwords;
  ASSERT_TRUE(reader->for_each_entry([&](vorlane_storage::package::StoredEntry stored) {
    for (const auto& headword : stored.entry.headwords) headwords.insert(headword.text);
    return vorlane_model::error::Result<void>{};
  }));
  // Without this, two empty sets would pass as equal at the end.
  EXPECT_TRUE(headwords.contains("котик") && headwords.contains("собака")) << headwords.size();

  ASSERT_TRUE(run(grant_for(*package)));
  vorlane_mdx_import::testing::ImportRun again;
  again.write("dictionary.mdx", read_bytes(output() / "dictionary.mdx"));
  again.write("dictionary.mdd", read_bytes(output() / "dictionary.mdd"));
  vorlane_mdx_import::testing::RecordingSink sink;
  auto summary = again.run("dictionary.mdx", {"dictionary.mdd"}, sink);
  ASSERT_TRUE(summary) << summary.error();
  // Two, because the expanded headwords share one article: кот(ик) gives one entry and собака the
  // other.
  EXPECT_EQ(summary->entries, 2U);
  std::set<std::string> headwords_again;
  for (const auto& entry : sink.entries) {
    for (const auto& headword : entry.headwords) headwords_again.insert(headword.text);
  }
  EXPECT_EQ(headwords_again, headwords);
  const auto dogs = sink.articles("собака");
  ASSERT_EQ(dogs.size(), 1U);
  ASSERT_EQ(dogs[0]->links.size(), 1U) << dogs[0]->html;
  // The [ref] of the DSL source has passed through both formats and still names кот.
  EXPECT_EQ(dogs[0]->links[0].target, "кот");
  // A lost picture fails here too, since at throws when the key is missing.
  EXPECT_EQ(sink.resources.at("\\cat.png"), kPicture);
}

}  // namespace
}  // namespace vorlane_mdict_export
