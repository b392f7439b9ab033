/*
 * Exercises PackageReader on real packages: build one with the fixture, alter its files or
 * database, open it, then verify or query it. Opening catches problems with the manifest and file
 * layout, while changed bytes and broken database structure surface only in the verify calls.
 * Tests that alter the database first bring the manifest's size and digest up to date when they
 * are after a structural fault, since a checksum mismatch would otherwise be a second thing wrong.
 * The remaining tests pin down lookups, page limits and cancellation.
 */
#include "vorlane_storage/package/package_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "package_fixture.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage::package {
namespace {

using testing::build_package;
using vorlane_testing::TestFolder;
namespace stdfs = std::filesystem;
namespace model = vorlane_model;

const std::string kPicture = "picture bytes";

// Holds one intact package with two articles and two resources. Tests that tamper work on a copy,
// and resource_file takes the package path so that it can point into that copy.
class PackageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepared_ = build_package(folder_ / "pkg", "dict", "v1", {"cat", "dog"},
                              {{"img/a.png", kPicture}, {"snd/b.mp3", "sound bytes"}});
    // A resource's file name is the lowercase SHA-256 of its bytes, so the test can work it out
    // without asking the reader.
    resource_id_ = model::crypto::sha256_hex(kPicture);
  }
  stdfs::path pkg() const { return prepared_.path; }
  stdfs::path resource_file(const stdfs::path& package) const {
    return package / "resources" / resource_id_;
  }

  // Declared first and so destroyed last, after the members that refer to what lies in it.
  TestFolder folder_;
  PreparedPackage prepared_;
  std::string resource_id_;
};

// Replaces a file by a symbolic link to a copy of it.
void replace_by_link(const stdfs::path& file) {
  stdfs::path copy = file;
  copy += ".copy";
  stdfs::copy_file(file, copy);
  stdfs::remove(file);
  stdfs::create_symlink(copy, file);
}

// Each case makes one change and names the stage that must notice it. With open_code set, opening
// fails and verification is never reached; otherwise opening must succeed, and verify_code tells
// whether verification fails. message belongs to whichever stage fails.
TEST_F(PackageReaderTest, TamperedPackagesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> tamper;
    const char* open_code;    // nullptr: opens
    const char* verify_code;  // when it opens; nullptr: verifies
    const char* message;
  };
  const Case cases[] = {
      {"intact", [](const auto&) {}, nullptr, nullptr, nullptr},
      {"symlinked manifest", [](const auto& p) { replace_by_link(p / "manifest.json"); },
       "unsafe_resource_path", nullptr, "Ожидался обычный файл внутри пакета"},
      {"symlinked database", [](const auto& p) { replace_by_link(p / "content.sqlite"); },
       "unsafe_resource_path", nullptr, "Ожидался обычный файл внутри пакета"},
      {"leftover journal",
       [](const auto& p) { testing::write_file(p / "content.sqlite-journal", ""); },
       "invalid_package", nullptr, "Пакет словаря содержит незавершённый журнал SQLite"},
      {"leftover wal", [](const auto& p) { testing::write_file(p / "content.sqlite-wal", ""); },
       "invalid_package", nullptr, "Пакет словаря содержит незавершённый журнал SQLite"},
      {"missing manifest", [](const auto& p) { stdfs::remove(p / "manifest.json"); },
       "file_not_found", nullptr, model::error::kLocalDataMessage},
      {"manifest with extra key",
       [](const auto& p) {
         auto text = testing::read_file(p / "manifest.json");
         stdfs::remove(p / "manifest.json");
         // Drops the opening brace of the old text and puts a new one with an extra member in
         // front. An unknown key is tolerated, unlike a missing one in the next case.
         testing::write_file(p / "manifest.json", "{\"extra\":[1,2]," + text.substr(1));
       },
       nullptr, nullptr, nullptr},
      {"manifest without entries",
       [](const auto& p) {
         auto manifest = model::json::from_text<model::package::PackageManifest>(
                             testing::read_file(p / "manifest.json"))
                             .value();
         auto value = model::json::to_value(manifest);
         value.erase("entries");
         testing::write_file(p / "manifest.json", value.dump());
       },
       "invalid_data", nullptr, model::error::kInvalidDataMessage},
      {"schema version 2",
       [](const auto& p) {
         auto value = model::json::Value::parse(testing::read_file(p / "manifest.json"));
         value["schema_version"] = 2;
         testing::write_file(p / "manifest.json", value.dump());
       },
       "unsupported_package_version", nullptr, "Версия пакета не поддерживается"},
      {"database changed",
       [](const auto& p) {
         // One appended byte leaves the database openable, so the mismatch shows up only on
         // verification.
         std::ofstream(p / "content.sqlite", std::ios::binary | std::ios::app) << "x";
       },
       nullptr, "checksum_mismatch", "Контрольная сумма базы словаря не совпала"},
      {"truncated resource",
       [&](const auto& p) { stdfs::resize_file(resource_file(p), kPicture.size() - 1); }, nullptr,
       "checksum_mismatch", "Контрольная сумма ресурса не совпала"},
      {"resource with same size, other bytes",
       [&](const auto& p) {
         // The size still agrees with the manifest, so only hashing the content can reveal this
         // change.
         testing::write_file(resource_file(p), std::string(kPicture.size(), 'z'));
       },
       nullptr, "checksum_mismatch", "Контрольная сумма ресурса не совпала"},
      {"symlinked resource", [&](const auto& p) { replace_by_link(resource_file(p)); }, nullptr,
       "unsafe_resource_path", "Ожидался обычный файл внутри пакета"},
      {"symlinked resources folder",
       [](const auto& p) {
         stdfs::rename(p / "resources", p / "elsewhere");
         stdfs::create_directory_symlink(p / "elsewhere", p / "resources");
       },
       nullptr, "unsafe_resource_path", "Каталог ресурсов не может быть ссылкой"},
      {"missing resource", [&](const auto& p) { stdfs::remove(resource_file(p)); }, nullptr,
       "file_not_found", model::error::kLocalDataMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for every case keeps one change from leaking into the next and leaves the
    // fixture's package intact.
    TestFolder copy;
    stdfs::copy(pkg(), copy / "pkg", stdfs::copy_options::recursive);
    auto package_path = copy / "pkg";
    c.tamper(package_path);
    auto reader = PackageReader::open(package_path);
    if (c.open_code != nullptr) {
      ASSERT_FALSE(reader);
      EXPECT_EQ(reader.error().code, c.open_code);
      if (c.message != nullptr) {
        EXPECT_EQ(reader.error().message, c.message);
      }
      continue;
    }
    ASSERT_TRUE(reader) << reader.error();
    auto verified = reader->verify();
    if (c.verify_code == nullptr) {
      EXPECT_TRUE(verified) << verified.error();
      continue;
    }
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().code, c.verify_code);
    if (c.message != nullptr) {
      EXPECT_EQ(verified.error().message, c.message);
    }
    // For file damage the narrower check must report the very same error as the full one, code and
    // message alike.
    auto checksums = reader->verify_checksums();
    ASSERT_FALSE(checksums);
    EXPECT_EQ(checksums.error(), verified.error());
  }
}

// The builder's own check after hashing the database into the manifest
// reads everything but that digest again.
TEST_F(PackageReaderTest, TheBuildersCheckLeavesOutOnlyTheDatabaseDigest) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> tamper;
    const char* code;  // of verify_built; nullptr: passes
  };
  const Case cases[] = {
      {"untouched", [](const auto&) {}, nullptr},
      {"database of another size",
       [](const auto& p) {
         std::ofstream(p / "content.sqlite", std::ios::binary | std::ios::app) << "x";
       },
       "checksum_mismatch"},
      {"database bytes changed in place",
       [](const auto& p) {
         std::fstream file(p / "content.sqlite", std::ios::binary | std::ios::in | std::ios::out);
         // Overwrites one byte without changing the length. Opening with both in and out is what
         // keeps the stream from truncating the file.
         file.seekp(68);  // the application id, which nothing reads
         file << 'q';
       },
       nullptr},
      {"resource with same size, other bytes",
       [&](const auto& p) {
         testing::write_file(resource_file(p), std::string(kPicture.size(), 'z'));
       },
       "checksum_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder copy;
    stdfs::copy(pkg(), copy / "pkg", stdfs::copy_options::recursive);
    c.tamper(copy / "pkg");
    auto reader = PackageReader::open(copy / "pkg");
    ASSERT_TRUE(reader) << reader.error();
    auto built = reader->verify_built(model::import::CancelToken());
    if (c.code == nullptr) {
      EXPECT_TRUE(built) << built.error();
    } else {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().code, c.code);
    }
  }
}

// A key goes through canonical form and folding before it is looked up, so "img/A.PNG" finds the
// resource stored as "\img\a.png" and the stored spelling comes back. A valid key that matches
// nothing is a success holding no value; an unsafe key is an error.
TEST_F(PackageReaderTest, ResourceLookups) {
  auto reader = PackageReader::open(pkg());
  ASSERT_TRUE(reader);
  auto by_key = reader->resource_for_key("img/A.PNG");
  ASSERT_TRUE(by_key && *by_key);
  EXPECT_EQ((*by_key)->key, "\\img\\a.png");
  EXPECT_EQ((*by_key)->mime, "image/png");
  EXPECT_EQ((*by_key)->bytes, kPicture.size());
  EXPECT_FALSE(reader->resource_for_key("img/none.png")->has_value());
  EXPECT_EQ(reader->resource_for_key("img/../a.png").error().message, "Недопустимый путь ресурса");
  ASSERT_EQ(reader->resources()->size(), 2u);

  // Ids are accepted only as 64 lowercase hex digits. The uppercase form and the 63-character one
  // are rejected for their shape, while 64 zeros are well formed and merely not found.
  std::string upper = resource_id_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    std::string id;
    const char* code;  // nullptr: found
    const char* message;
  };
  const Case cases[] = {
      {resource_id_, nullptr, nullptr},
      {upper, "unsafe_resource_path", "Некорректный идентификатор ресурса"},
      {resource_id_.substr(1), "unsafe_resource_path", "Некорректный идентификатор ресурса"},
      {std::string(64, '0'), "resource_not_found", "Ресурс не найден"},
  };
  for (const auto& c : cases) {
    auto path = reader->resource_path(c.id);
    if (c.code == nullptr) {
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(testing::read_file(*path), kPicture);
      continue;
    }
    ASSERT_FALSE(path) << c.id;
    EXPECT_EQ(path.error().code, c.code);
    EXPECT_EQ(path.error().message, c.message);
  }
}

// Uses 300 articles, of which 299 share the headword "same", so that both the page cap and the
// match cap are exceeded.
TEST(PackageReaderPagesTest, PagesAndMatchesAreBounded) {
  TestFolder folder;
  std::vector<std::string> headwords(300, "same");
  headwords[0] = "First";
  auto prepared = build_package(folder / "pkg", "dict", "v1", headwords);
  auto reader = PackageReader::open(prepared.path);
  ASSERT_TRUE(reader);
  struct PageCase {
    std::uint32_t size;
    std::optional<std::int64_t> after;
    std::size_t rows;
    std::int64_t first_order;
  };
  // The size is clamped to 1 through 256: 0 gives one row and 1000 gives 256. The position is
  // exclusive, so after 295 come orders 296 to 299, four rows, and after 299 nothing. first_order
  // is not looked at for an empty page.
  const PageCase pages[] = {{0, std::nullopt, 1, 0},     {1, std::nullopt, 1, 0},
                            {256, std::nullopt, 256, 0}, {1000, std::nullopt, 256, 0},
                            {10, 295, 4, 296},           {10, 299, 0, 0}};
  for (const auto& p : pages) {
    auto page = reader->entries_page(p.size, p.after);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), p.rows) << p.size;
    if (p.rows > 0) {
      EXPECT_EQ(page->front().source_order, p.first_order);
    }
  }
  struct MatchCase {
    std::uint32_t limit;
    std::size_t rows;
  };
  // Matches are clamped to 1 through 51, so limits 52 and 100 both return 51 of the 299
  // candidates.
  for (const MatchCase& m :
       {MatchCase{0, 1}, MatchCase{51, 51}, MatchCase{52, 51}, MatchCase{100, 51}})
    EXPECT_EQ(reader->find_headword("same", m.limit)->size(), m.rows) << m.limit;
  EXPECT_EQ(reader->find_headword("first", 10)->size(), 1u);
  // The exact lookup takes the normalised key and the spelling as written; "first" as spelling
  // finds nothing because the article says "First".
  EXPECT_EQ(reader->find_exact_headword("first", "First", 10)->size(), 1u);
  EXPECT_TRUE(reader->find_exact_headword("first", "first", 10)->empty());
  EXPECT_TRUE(reader->find_headword("First", 10)->empty());  // keys come normalised

  auto first = reader->entries_page(1, std::nullopt)->front();
  auto again = reader->entry(first.entry_id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entry, first.entry);
  EXPECT_EQ(reader->entry("nope").error().code, "entry_not_found");
  // Counts along with the callback, which proves both that the order runs 0, 1, 2 without gaps and
  // that the walk goes past the 256-row page cap.
  std::size_t seen = 0;
  ASSERT_TRUE(reader->for_each_entry([&](StoredEntry e) -> model::error::Result<void> {
    EXPECT_EQ(e.source_order, static_cast<std::int64_t>(seen++));
    return {};
  }));
  EXPECT_EQ(seen, 300u);
}

TEST(PackageReaderPagesTest, HeadwordsOfOneArticleMatchOnce) {
  TestFolder folder;
  auto builder = PackageBuilder::create(folder / "pkg", testing::make_metadata("dict", "v1"));
  auto entry = testing::make_entry("a", "Run");
  // Both headwords share the key "run", so a lookup that returned one row per headword would list
  // the article twice. The exact lookup for "RUN" shows that the alternate spelling is searched as
  // well.
  entry.headwords.push_back({"RUN", "run", model::entry::HeadwordKind::alternate});
  ASSERT_TRUE(builder->push(entry));
  auto prepared = std::move(*builder).finish();
  ASSERT_TRUE(prepared);
  auto reader = PackageReader::open(prepared->path);
  EXPECT_EQ(reader->find_headword("run", 10)->size(), 1u);
  EXPECT_EQ(reader->find_exact_headword("run", "RUN", 10)->size(), 1u);
}

TEST(PackageReaderPagesTest, CancelledVerificationIsCancelled) {
  TestFolder folder;
  auto prepared = build_package(folder / "pkg", "dict", "v1", {"a"});
  auto reader = PackageReader::open(prepared.path);
  model::import::CancelToken token;
  // Cancelled before any work starts, so both calls must notice it themselves. The last check
  // shows that a cancelled run leaves the reader usable.
  token.cancel();
  EXPECT_EQ(reader->verify_with_cancel(token).error().code, "cancelled");
  EXPECT_EQ(reader->verify_files(token).error().code, "cancelled");
  EXPECT_TRUE(reader->verify());
}

// Puts the package database's present size and digest into the manifest,
// after a test changed the database, so that only the change is wrong.
std::string restamp_manifest(const stdfs::path& package) {
  auto content = testing::read_file(package / "content.sqlite");
  auto value = model::json::Value::parse(testing::read_file(package / "manifest.json"));
  value["content_bytes"] = content.size();
  value["content_sha256"] = model::crypto::sha256_hex(content);
  testing::write_file(package / "manifest.json", value.dump());
  return content;
}

// A package whose database is not as it was built fails verification with
// this one error, whatever is wrong in it.
template <class Verified>
void expect_broken_structure(const Verified& verified) {
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().code, "invalid_package");
  EXPECT_EQ(verified.error().message, "Нарушена структура пакета словаря");
}

// Switches a finished package's database to write-ahead logging, so that
// only the journal mode is wrong.
void switch_to_wal(const stdfs::path& package) {
  {
    auto connection = sqlite::Connection::open(stdfs::absolute(package) / "content.sqlite");
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute_batch("PRAGMA journal_mode=WAL;"));
  }
  // Byte 18 of an SQLite header is the write version, 1 for a rollback journal and 2 for
  // write-ahead logging, so this confirms the switch reached the file.
  ASSERT_EQ(restamp_manifest(package).at(18), 2);
}

// An index whose entries no longer match its table, in the articles table
// and in another one, with the manifest's size and digest brought up to date
// so that only the structure is wrong.
TEST(PackageReaderVerifyTest, AnIndexThatDisagreesWithItsTableIsBrokenStructure) {
  struct Case {
    const char* index;
    const char* definition;
  };
  const Case cases[] = {
      {"entry_identity", "CREATE INDEX entry_identity ON entries(fingerprint, identity_key)"},
      {"heading_normalized", "CREATE INDEX heading_normalized ON headwords(text)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    TestFolder folder;
    // The capitals matter for the second case: an index on the text expects "Cat", while the
    // search form is "cat". With lowercase headwords the two would agree.
    auto prepared = build_package(folder / "pkg", "dict", "v1", {"Cat", "Dog"});
    {
      auto connection = sqlite::Connection::open(stdfs::absolute(prepared.path) / "content.sqlite");
      ASSERT_TRUE(connection);
      // Lets an UPDATE reach the schema table. Only the index's stored definition changes; its
      // entries stay as they were built, and that is where the disagreement comes from. Dropping
      // and creating the index would rebuild it to match.
      ASSERT_TRUE(connection->execute_batch("PRAGMA writable_schema=ON;"));
      auto rewrite = connection->prepare("UPDATE sqlite_schema SET sql=?1 WHERE name=?2");
      ASSERT_TRUE(rewrite);
      ASSERT_TRUE(rewrite->bind_all(std::string(c.definition), std::string(c.index)));
      ASSERT_TRUE(rewrite->run());
      ASSERT_TRUE(connection->execute_batch("PRAGMA writable_schema=OFF;"));
    }
    restamp_manifest(prepared.path);

    auto reader = PackageReader::open(prepared.path);
    ASSERT_TRUE(reader) << reader.error();
    auto verified = reader->verify();
    expect_broken_structure(verified);
  }
}

// A row of another table whose article is gone, found by the key check
// while the integrity check passes, with the manifest brought up to date.
TEST(PackageReaderVerifyTest, ARowWhoseArticleIsGoneIsBrokenStructure) {
  for (const char* table : {"headwords", "zones"}) {
    SCOPED_TRACE(table);
    TestFolder folder;
    auto prepared = build_package(folder / "pkg", "dict", "v1", {"Cat", "Dog"});
    {
      auto connection = sqlite::Connection::open(stdfs::absolute(prepared.path) / "content.sqlite");
      ASSERT_TRUE(connection);
      // With enforcement off SQLite accepts an entry_id that no article has. Indexes are still
      // maintained by the UPDATE, so the file itself stays consistent.
      ASSERT_TRUE(connection->execute_batch(std::string("PRAGMA foreign_keys=OFF; UPDATE ") +
                                            table + " SET entry_id='gone' WHERE rowid=1;"));
      // Makes sure of the setup: exactly one dangling reference, and an integrity check that still
      // says "ok". A later failure can then come only from checking the keys.
      EXPECT_EQ(*connection->query_int64("SELECT COUNT(*) FROM pragma_foreign_key_check"), 1);
      auto integrity = connection->prepare("PRAGMA integrity_check");
      ASSERT_TRUE(integrity && *integrity->step());
      EXPECT_EQ(integrity->text(0), "ok");
    }
    restamp_manifest(prepared.path);

    auto reader = PackageReader::open(prepared.path);
    ASSERT_TRUE(reader) << reader.error();
    expect_broken_structure(reader->verify());
  }
}

// A package is never written once finished: reading one in write-ahead-log
// mode would create -wal and -shm files beside its database, and the leftover
// -wal would then keep the version from ever opening again.
TEST(PackageReaderJournalTest, RefusesWalModeAndNeverWritesIntoThePackage) {
  TestFolder folder;
  auto prepared = build_package(folder / "pkg", "dict", "v1", {"cat"});
  switch_to_wal(prepared.path);
  {
    auto reader = PackageReader::open(prepared.path);
    ASSERT_TRUE(reader) << reader.error();
    auto verified = reader->verify();
    expect_broken_structure(verified);
    EXPECT_EQ(reader->verify_checksums().error(), verified.error());
    EXPECT_TRUE(reader->entries_page(10, std::nullopt));
  }
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(prepared.path))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"content.sqlite", "manifest.json", "resources"}));
  // The journal mode is a matter for verification, so opening still succeeds; a leftover -wal file
  // would have made this second open fail.
  EXPECT_TRUE(PackageReader::open(prepared.path));
}

}  // namespace
}  // namespace vorlane_storage::package
