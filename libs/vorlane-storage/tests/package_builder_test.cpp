#include "vorlane_storage/package/package_builder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <thread>

#include "package_fixture.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage::package {
namespace {

using testing::build_package;
using testing::make_entry;
using testing::make_metadata;
using vorlane_testing::TestFolder;
namespace model = vorlane_model;

sqlite::Connection open_content(const std::filesystem::path& package) {
  auto db = sqlite::Connection::open(std::filesystem::absolute(package) / "content.sqlite",
                                     {.read_only = true, .create = false});
  EXPECT_TRUE(db);
  return std::move(*db);
}

// entry id by source id
std::map<std::string, std::string> ids_by_source(const std::filesystem::path& package) {
  auto db = open_content(package);
  auto rows = db.prepare("SELECT source_id, entry_id FROM entries");
  std::map<std::string, std::string> ids;
  while (*rows->step()) ids[rows->string(0)] = rows->string(1);
  return ids;
}

std::map<std::string, std::string> remap_status(const std::filesystem::path& package) {
  auto db = open_content(package);
  auto rows = db.prepare("SELECT old_entry_id, status FROM identity_remap");
  std::map<std::string, std::string> status;
  while (*rows->step()) status[rows->string(0)] = rows->string(1);
  return status;
}

struct Article {
  Article(std::string source, std::string word, std::optional<std::string> parent_source = {},
          std::string print = "fp")
      : source_id(std::move(source)),
        headword(std::move(word)),
        parent(std::move(parent_source)),
        fingerprint(std::move(print)) {}
  std::string source_id;
  std::string headword;
  std::optional<std::string> parent;
  std::string fingerprint;
};

template <class T>
model::error::Result<void> status_of(model::error::Result<T> result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

PreparedPackage build(const std::filesystem::path& staging, const std::string& version,
                      const std::vector<Article>& articles, PackageReader* previous = nullptr) {
  auto builder = PackageBuilder::create(staging, make_metadata("dict", version), previous);
  EXPECT_TRUE(builder) << builder.error();
  for (const auto& a : articles) {
    auto pushed = builder->push(make_entry(a.source_id, a.headword, a.parent, a.fingerprint));
    EXPECT_TRUE(pushed) << a.source_id << ": " << pushed.error();
  }
  auto finished = std::move(*builder).finish();
  EXPECT_TRUE(finished) << finished.error();
  return std::move(*finished);
}

TEST(PackageBuilderTest, IdentityCarryOver) {
  // Each case: the previous version's articles, the new version's, and for
  // each new source id either the old source id whose entry id it keeps or
  // "" for a fresh id; plus the remap status of every old source id.
  struct Case {
    const char* name;
    std::vector<Article> old_articles;
    std::vector<Article> new_articles;
    std::map<std::string, std::string> keeps;
    std::map<std::string, std::string> status;
  };
  const Case cases[] = {
      {"unchanged dictionary",
       {{"a", "cat"}, {"b", "dog"}, {"c", "puppy", "b"}},
       {{"a", "cat"}, {"b", "dog"}, {"c", "puppy", "b"}},
       {{"a", "a"}, {"b", "b"}, {"c", "c"}},
       {{"a", "matched"}, {"b", "matched"}, {"c", "matched"}}},
      {"same headwords told apart by fingerprint",
       {{"a", "bank", std::nullopt, "f1"}, {"b", "bank", std::nullopt, "f2"}},
       {{"x", "bank", std::nullopt, "f2"}, {"y", "bank", std::nullopt, "f1"}},
       {{"x", "b"}, {"y", "a"}},
       {{"a", "matched"}, {"b", "matched"}}},
      {"repeated fingerprints match nothing",
       {{"a", "bank", std::nullopt, "f"}, {"b", "bank", std::nullopt, "f"}},
       {{"x", "bank", std::nullopt, "f"}, {"y", "bank", std::nullopt, "f"}},
       {{"x", ""}, {"y", ""}},
       {{"a", "ambiguous"}, {"b", "ambiguous"}}},
      {"vanished headword",
       {{"a", "cat"}, {"b", "dog"}},
       {{"a", "cat"}},
       {{"a", "a"}},
       {{"a", "matched"}, {"b", "missing"}}},
      {"child with new headwords",
       {{"p", "dog"}, {"c", "puppy", "p"}},
       {{"p", "dog"}, {"c", "pup", "p"}},
       {{"p", "p"}, {"c", ""}},
       {{"p", "matched"}, {"c", "missing"}}},
      {"parent with new headwords renews the subtree",
       {{"p", "dog"}, {"c", "puppy", "p"}, {"g", "tiny", "c"}},
       {{"p", "hound"}, {"c", "puppy", "p"}, {"g", "tiny", "c"}},
       {{"p", ""}, {"c", ""}, {"g", ""}},
       {{"p", "missing"}, {"c", "missing"}, {"g", "missing"}}},
      {"top-level article moved under a parent",
       {{"p", "dog"}, {"c", "puppy"}},
       {{"p", "dog"}, {"c", "puppy", "p"}},
       {{"p", "p"}, {"c", ""}},
       {{"p", "matched"}, {"c", "missing"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    auto old_package = build(folder / "old", "v1", c.old_articles);
    auto previous = PackageReader::open(old_package.path);
    ASSERT_TRUE(previous);
    auto new_package = build(folder / "new", "v2", c.new_articles, &*previous);
    auto old_ids = ids_by_source(old_package.path);
    auto new_ids = ids_by_source(new_package.path);
    for (const auto& [source, kept] : c.keeps) {
      if (kept.empty()) {
        for (const auto& [old_source, old_id] : old_ids)
          EXPECT_NE(new_ids[source], old_id) << source;
      } else {
        EXPECT_EQ(new_ids[source], old_ids[kept]) << source;
      }
    }
    std::map<std::string, std::string> expected_status;
    for (const auto& [source, status] : c.status) expected_status[old_ids[source]] = status;
    EXPECT_EQ(remap_status(new_package.path), expected_status);

    // parent_id follows the final ids.
    auto db = open_content(new_package.path);
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM entries e LEFT JOIN entries p ON "
                              "p.source_id=e.parent_source_id WHERE e.parent_source_id IS NOT "
                              "NULL AND (e.parent_id IS NOT p.entry_id)"),
              0);
  }
}

TEST(PackageBuilderTest, ArticleRules) {
  TestFolder folder;
  auto builder = PackageBuilder::create(folder / "s", make_metadata("dict", "v1"));
  ASSERT_TRUE(builder);
  auto orphan = builder->push(make_entry("child", "pup", "parent"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().code, "database_error");
  EXPECT_EQ(orphan.error().message, kDatabaseMessage);
  ASSERT_TRUE(builder->push(make_entry("parent", "dog")));
  auto repeated = builder->push(make_entry("parent", "dog"));
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().code, "database_error");
  EXPECT_EQ(repeated.error().message, kDatabaseMessage);
  auto entry = make_entry("child", "pup", "parent");
  entry.headwords.push_back({"Pup", "pup", model::entry::HeadwordKind::alternate});
  ASSERT_TRUE(builder->push(entry));
  ASSERT_TRUE(builder->metadata({"Final title", "", "ru", "", ""}));
  auto finished = std::move(*builder).finish();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->manifest.entries, 2u);
  EXPECT_EQ(finished->manifest.package.metadata.title, "Final title");

  auto db = open_content(finished->path);
  auto kinds = db.prepare(
      "SELECT kind FROM headwords WHERE entry_id=(SELECT entry_id FROM entries WHERE "
      "source_id='child') ORDER BY ordinal");
  ASSERT_TRUE(*kinds->step());
  EXPECT_EQ(kinds->text(0), "\"primary\"");
  ASSERT_TRUE(*kinds->step());
  EXPECT_EQ(kinds->text(0), "\"alternate\"");
  EXPECT_EQ(*db.query_int64("SELECT MAX(source_order) FROM entries"), 1);
  // The identity key of a top-level "dog" is the digest of [["dog"],null].
  auto key = db.prepare("SELECT identity_key FROM entries WHERE source_id='parent'");
  ASSERT_TRUE(*key->step());
  EXPECT_EQ(key->text(0), model::crypto::sha256_hex(R"([["dog"],null])"));
}

// Every headword and zone row reaches the package with its article, in its
// order, across commits and whether or not the article keeps an old id.
TEST(PackageBuilderTest, HeadwordAndZoneRowsFollowTheirArticle) {
  auto article = [](std::uint64_t i) {
    auto entry = make_entry("s" + std::to_string(i), "w" + std::to_string(i));
    if (i % 3 == 0) {
      entry.headwords.push_back({"W" + std::to_string(i), "w" + std::to_string(i),
                                 model::entry::HeadwordKind::alternate});
      entry.zones.push_back({model::entry::ZoneKind::example, "use " + std::to_string(i), "ex"});
    }
    return entry;
  };
  // One line per article, in source order, from the rows stored for it.
  const char* stored_rows =
      "SELECT group_concat(line, '|') FROM (SELECT e.source_id || ':' || "
      "(SELECT group_concat(text || '/' || normalized || '/' || kind, ',') FROM "
      "(SELECT * FROM headwords h WHERE h.entry_id = e.entry_id ORDER BY ordinal)) || ':' || "
      "(SELECT group_concat(kind || '/' || text || '/' || ifnull(source_tag, '-'), ',') FROM "
      "(SELECT * FROM zones z WHERE z.entry_id = e.entry_id ORDER BY ordinal)) AS line "
      "FROM entries e ORDER BY e.source_order)";
  const std::uint64_t count = kArticlesPerCommit + 5;
  std::string expected;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto entry = article(i);
    if (i > 0) expected += '|';
    expected += entry.source_id + ':';
    for (std::size_t h = 0; h < entry.headwords.size(); ++h) {
      if (h > 0) expected += ',';
      expected += entry.headwords[h].text + '/' + entry.headwords[h].search_form + '/' +
                  (h == 0 ? "\"primary\"" : "\"alternate\"");
    }
    expected += ':';
    for (std::size_t z = 0; z < entry.zones.size(); ++z) {
      if (z > 0) expected += ',';
      expected += std::string(z == 0 ? "\"definition\"" : "\"example\"") + '/' +
                  entry.zones[z].text + '/' + entry.zones[z].source_tag.value_or("-");
    }
  }
  TestFolder folder;
  std::optional<PackageReader> previous;
  for (const char* version : {"v1", "v2"}) {
    SCOPED_TRACE(version);
    auto builder = PackageBuilder::create(folder / version, make_metadata("dict", version),
                                          previous ? &*previous : nullptr);
    ASSERT_TRUE(builder) << builder.error();
    for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(builder->push(article(i)));
    auto finished = std::move(*builder).finish();
    ASSERT_TRUE(finished) << finished.error();
    auto db = open_content(finished->path);
    auto rows = db.prepare(stored_rows);
    ASSERT_TRUE(*rows->step());
    EXPECT_EQ(rows->string(0), expected);
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM headwords"), count + (count + 2) / 3);
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM zones"), count + (count + 2) / 3);
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    if (previous) {
      EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM identity_remap WHERE status='matched'"),
                static_cast<std::int64_t>(count));
    }
    previous.emplace(PackageReader::open(finished->path).value());
  }
}

TEST(PackageBuilderTest, CreateAndFinishRefusals) {
  TestFolder folder;
  struct Case {
    const char* name;
    std::function<model::error::Result<void>()> run;
    const char* code;
    const char* message;
  };
  std::filesystem::create_directories(folder / "taken");
  auto other = build(folder / "other", "v1", {{"a", "cat"}});
  auto other_reader = PackageReader::open(other.path);
  ASSERT_TRUE(other_reader);
  const Case cases[] = {
      {"bad id",
       [&] { return status_of(PackageBuilder::create(folder / "x", make_metadata("a.b", "v1"))); },
       "invalid_identifier", "Некорректный идентификатор пакета"},
      {"bad version",
       [&] { return status_of(PackageBuilder::create(folder / "x", make_metadata("a", "1.0"))); },
       "invalid_identifier", "Некорректный идентификатор пакета"},
      {"staging exists",
       [&] {
         return status_of(PackageBuilder::create(folder / "taken", make_metadata("a", "v1")));
       },
       "staging_exists", "Временный пакет уже существует"},
      {"previous of another dictionary",
       [&] {
         return status_of(
             PackageBuilder::create(folder / "y", make_metadata("another", "v2"), &*other_reader));
       },
       "dictionary_mismatch", "Предыдущая версия относится к другому словарю"},
      {"no article",
       [&]() -> model::error::Result<void> {
         auto b = PackageBuilder::create(folder / "z", make_metadata("a", "v1"));
         testing::write_file(folder / "res", "x");
         (void)b->resource({"a.png", folder / "res"});
         return status_of(std::move(*b).finish());
       },
       "empty_dictionary", "Словарь не содержит статей"},
  };
  for (const auto& c : cases) {
    auto result = c.run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "y"));  // left for the caller
}

TEST(PackageBuilderTest, ResourceRules) {
  TestFolder folder;
  auto src = folder / "src";
  std::filesystem::create_directories(src);
  testing::write_file(src / "one", "first bytes");
  testing::write_file(src / "two", "other bytes");
  std::filesystem::create_symlink(src / "one", src / "link");
  ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0600), 0);

  auto builder = PackageBuilder::create(folder / "pkg", make_metadata("dict", "v1"));
  ASSERT_TRUE(builder);
  ASSERT_TRUE(builder->push(make_entry("a", "cat")));
  struct Case {
    std::string key;
    std::filesystem::path file;
    const char* code;  // nullptr: stored
    const char* message = nullptr;
  };
  const Case cases[] = {
      {"img/a.png", src / "one", nullptr},
      {"\\IMG\\A.png", src / "one", nullptr},  // same bytes, folds alike
      {"img\\A.PNG", src / "two", "ambiguous_resource"},
      {"copy.png", src / "one", nullptr},  // another key, same bytes
      {"../x.png", src / "one", "unsafe_resource_path", "Недопустимый путь ресурса"},
      {"link.png", src / "link", "unsafe_resource_path",
       "Символическая ссылка не является ресурсом пакета"},
      {"fifo.png", src / "fifo", "unsafe_resource_path", "Ресурс не является обычным файлом"},
      {"zero.bin", "/dev/zero", "unsafe_resource_path", "Ресурс не является обычным файлом"},
      {"dir.bin", src, "unsafe_resource_path", "Ресурс не является обычным файлом"},
      {"gone.png", src / "missing", "file_not_found"},
  };
  for (const auto& c : cases) {
    auto stored = builder->resource({c.key, c.file});
    if (c.code == nullptr) {
      EXPECT_TRUE(stored) << c.key << ": " << stored.error();
      continue;
    }
    ASSERT_FALSE(stored) << c.key;
    EXPECT_EQ(stored.error().code, c.code) << c.key;
    if (c.message != nullptr) {
      EXPECT_EQ(stored.error().message, c.message) << c.key;
    }
  }
  auto finished = std::move(*builder).finish();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->manifest.resources, 2u);
  int files = 0;
  for ([[maybe_unused]] const auto& f :
       std::filesystem::directory_iterator(folder / "pkg" / "resources"))
    ++files;
  EXPECT_EQ(files, 1);  // one content, no .part left behind
  auto db = open_content(finished->path);
  auto rows = db.prepare("SELECT key, mime FROM resources ORDER BY key");
  ASSERT_TRUE(*rows->step());
  EXPECT_EQ(rows->text(0), "\\copy.png");
  ASSERT_TRUE(*rows->step());
  EXPECT_EQ(rows->text(0), "\\img\\a.png");
  EXPECT_EQ(rows->text(1), "image/png");
}

TEST(PackageBuilderTest, CommitsEvery4096Articles) {
  TestFolder folder;
  auto builder = PackageBuilder::create(folder / "pkg", make_metadata("dict", "v1"));
  ASSERT_TRUE(builder);
  auto committed = [&] {
    return *open_content(folder / "pkg").query_int64("SELECT COUNT(*) FROM entries");
  };
  for (int i = 0; i < 4095; ++i)
    ASSERT_TRUE(builder->push(make_entry("s" + std::to_string(i), "w")));
  EXPECT_EQ(committed(), 0);
  ASSERT_TRUE(builder->push(make_entry("last", "w")));
  EXPECT_EQ(committed(), 4096);
}

TEST(PackageBuilderTest, CancellationWinsOverEveryOutcome) {
  TestFolder folder;
  {
    auto builder = PackageBuilder::create(folder / "a", make_metadata("dict", "v1"));
    model::import::CancelToken token;
    builder->set_cancel_token(token);
    ASSERT_TRUE(builder->push(make_entry("s", "w")));
    token.cancel();
    EXPECT_EQ(builder->push(make_entry("t", "w")).error().code, "cancelled");
    EXPECT_EQ(std::move(*builder).finish().error().code, "cancelled");
  }
  // Cancelled while finishing a package that replaces a large previous one:
  // whichever step notices, an interrupted statement included, the answer is
  // `cancelled`.
  std::vector<Article> articles;
  for (int i = 0; i < 10000; ++i)
    articles.push_back({"s" + std::to_string(i), "w" + std::to_string(i % 2500)});
  auto old_package = build(folder / "old", "v1", articles);
  auto previous = PackageReader::open(old_package.path);
  auto builder = PackageBuilder::create(folder / "new", make_metadata("dict", "v2"), &*previous);
  ASSERT_TRUE(builder);
  for (const auto& a : articles) ASSERT_TRUE(builder->push(make_entry(a.source_id, a.headword)));
  model::import::CancelToken token;
  builder->set_cancel_token(token);
  std::jthread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    token.cancel();
  });
  auto finished = std::move(*builder).finish();
  canceller.join();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().code, "cancelled");
  EXPECT_EQ(finished.error().message, "Операция отменена");
}

}  // namespace
}  // namespace vorlane_storage::package
