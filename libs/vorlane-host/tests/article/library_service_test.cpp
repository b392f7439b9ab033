/*
 * Exercises article opening and resource reading against a fake engine that keeps its packages in
 * a temporary folder. A test builds a package, opens an entry through the service, and uses the
 * returned view's lease id and resource ids to read files. Package, service and lease count all go
 * through the one shared engine, so a test can change what the engine registers or reserves and
 * see the service answer differently. The range parser is tested apart from the fixture, as it
 * needs only a header value and a total size.
 */
#include "vorlane_host/article/library_service.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "article_fixture.hpp"
#include "vorlane_host/article/byte_range.hpp"

namespace vorlane_host::library {
namespace {

using testing::FakeEngine;
using testing::TestArticle;
using vorlane_model::article::ByteRange;

class LibraryServiceTest : public ::testing::Test {
 protected:
  // The members are initialised in the order they are declared, so the folder exists before the
  // engine takes a path in it, and the engine before the service that shares it.
  LibraryServiceTest()
      : engine_(std::make_shared<FakeEngine>(folder_ / "packages")),
        service_(
            LibraryService::with_resource_base(LibraryService(engine_), "http://127.0.0.1:4711/")
                .value()) {}

  // Looks the id up in the package itself, so that tests compare the service's answers with an
  // independent source. The version must be registered and the key present, because each step is
  // unwrapped with value() and has no error path.
  std::string resource_id(const std::string& id, const std::string& version,
                          const std::string& key) {
    auto reader =
        vorlane_storage::package::PackageReader::open(engine_->package_path(id, version).value());
    return reader.value().resource_for_key(key).value().value().resource_id;
  }

  vorlane_testing::TestFolder folder_;
  std::shared_ptr<FakeEngine> engine_;
  LibraryService service_;
};

// A base is either the custom scheme's bare origin or http on the literal loopback address with an
// explicit port. Port 80, the default of http, is refused just like a missing port, and so are a
// path, a query, a fragment or a user name. Text that does not parse as a URL gets a message of
// its own under the same error code.
TEST_F(LibraryServiceTest, ResourceBaseTable) {
  struct Case {
    const char* base;
    const char* message;  // nullptr: accepted
  };
  constexpr const char* kLocal = "Ресурсы доступны только через локальную службу";
  const Case cases[] = {
      {"http://127.0.0.1:4711/", nullptr},
      {"vorlane-resource://localhost/", nullptr},
      {"http://127.0.0.1/", kLocal},
      {"http://127.0.0.1:80/", kLocal},
      {"http://localhost:4711/", kLocal},
      {"https://127.0.0.1:4711/", kLocal},
      {"http://127.0.0.1:4711/x", kLocal},
      {"http://127.0.0.1:4711/?q", kLocal},
      {"http://127.0.0.1:4711/#f", kLocal},
      {"http://u@127.0.0.1:4711/", kLocal},
      {"vorlane-resource://localhost/x", kLocal},
      {"not a url", "Некорректный адрес локальных ресурсов"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new service, so a base accepted earlier cannot influence the next
    // one.
    auto result = LibraryService::with_resource_base(LibraryService(engine_), c.base);
    if (c.message == nullptr) {
      ASSERT_TRUE(result) << c.base;
      EXPECT_EQ(result->resource_base(), c.base);
      continue;
    }
    ASSERT_FALSE(result) << c.base;
    EXPECT_EQ(result.error().code, "invalid_resource_origin");
    EXPECT_EQ(result.error().message, c.message) << c.base;
  }
}

TEST_F(LibraryServiceTest, OpensAnArticleWithItsResourcesAndALease) {
  // The article names two resources but the package holds only a.png, so one opening shows both
  // the resolved and the unavailable case.
  const auto ids = testing::build_package(
      *engine_, folder_ / "src", "d1", "v1",
      {{"<p>кот<img src=\"a.png\"><script>x</script></p>", {"a.png", "gone.png"}, {}}},
      {{"a.png", "PNGDATA"}});
  auto view = service_.open_entry({"d1", "v1", ids[0]});
  ASSERT_TRUE(view) << view.error();
  const std::string id = resource_id("d1", "v1", "a.png");
  ASSERT_EQ(view->resources.size(), 1u);
  // The address is the base, then the lease id, then the resource id. Since the lease is part of
  // it, two openings of one article give different addresses.
  EXPECT_EQ(view->resources[0].uri, "http://127.0.0.1:4711/" + view->lease_id + "/" + id);
  ASSERT_EQ(view->diagnostics.size(), 1u);
  EXPECT_EQ(view->diagnostics[0].message, "Ресурс недоступен: gone.png");
  // The script element goes together with its content, and the picture's source is replaced by the
  // leased address.
  EXPECT_EQ(view->html, "<p>кот<img src=\"" + view->resources[0].uri + "\"></p>");
  EXPECT_EQ(view->stylesheet.size(), 1'198u);
  EXPECT_EQ(view->stylesheet, kBuiltinStyleSheet);
  EXPECT_EQ(view->dictionary_title, "Словарь");
  EXPECT_EQ(engine_->lease_count("d1", "v1"), 1u);  // the article lease alone

  // A second opening of the same entry must get its own lease, otherwise releasing the first view
  // would cut off the second.
  auto second = service_.open_entry({"d1", "v1", ids[0]});
  ASSERT_TRUE(second);
  EXPECT_NE(second->lease_id, view->lease_id);
  // Releasing twice, or releasing an id that was never given out, does nothing. The read through
  // the second lease shows that it was not disturbed.
  service_.release_article(view->lease_id);
  service_.release_article(view->lease_id);
  service_.release_article("unknown");
  EXPECT_TRUE(service_.read_resource(second->lease_id, id, std::nullopt));
  auto released = service_.read_resource(view->lease_id, id, std::nullopt);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().code, "lease_expired");
}

TEST_F(LibraryServiceTest, OpeningRefusals) {
  const auto ids =
      testing::build_package(*engine_, folder_ / "src", "d1", "v1", {{"x", {}, {}}}, {});
  auto unregistered = service_.open_entry({"d1", "v2", ids[0]});
  ASSERT_FALSE(unregistered);
  EXPECT_EQ(unregistered.error().code, "version_unavailable");
  EXPECT_EQ(unregistered.error().message, "Версия словаря недоступна");

  // A folder whose manifest names another version.
  std::filesystem::create_directories(folder_ / "packages" / "d1");
  // The copied folder still carries the v1 manifest. Registering it as v3 on the engine gets the
  // request past the version check, so that the comparison with the manifest is what refuses it.
  std::filesystem::copy(folder_ / "packages" / "d1" / "v1", folder_ / "packages" / "d1" / "v3",
                        std::filesystem::copy_options::recursive);
  engine_->registered.insert("d1/v3");
  auto mismatch = service_.open_entry({"d1", "v3", ids[0]});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code, "dictionary_mismatch");

  // A reserved version is still registered but is on its way out, so it must take no new leases.
  // The reservation is cleared again so that the next refusal can come from the entry lookup.
  engine_->reserved.insert("d1/v1");
  auto reserved = service_.open_entry({"d1", "v1", ids[0]});
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().message, "Версия словаря уже удаляется");
  engine_->reserved.clear();
  auto unknown = service_.open_entry({"d1", "v1", "nope"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "entry_not_found");
  // None of the refusals may leave a lease behind; one left over would keep the version in use
  // with no view to release it.
  EXPECT_EQ(engine_->lease_count("d1", "v1"), 0u);
}

TEST_F(LibraryServiceTest, MdxArticleCarriesItsOwnSanitisedStyleSheet) {
  // The package keys are rooted paths with backslashes, while the article and its style sheet use
  // relative addresses with forward slashes. The service has to bring the two forms together:
  // css/s.css finds \css\s.css, and ../img/b.png, taken from the css folder, finds \img\b.png.
  const auto ids = testing::build_package(
      *engine_, folder_ / "src", "m1", "v1",
      {{"<link rel=stylesheet href=\"css/s.css\"><p class=\"x\">t</p>", {}, {}}},
      {{"\\css\\s.css",
        ".x{background:url(../img/b.png)}.y{background:url(none.png)}@import \"z.css\";"},
       {"\\img\\b.png", "PNG"}},
      std::string(kMdxImporter));
  auto view = service_.open_entry({"m1", "v1", ids[0]});
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(view->resources.size(), 1u);
  EXPECT_EQ(view->resources[0].key, "\\img\\b.png");
  // The article's own rules follow the built-in sheet, so cutting off the length of the built-in
  // part leaves just them.
  const std::string own = view->stylesheet.substr(kBuiltinStyleSheet.size());
  // A found picture becomes a quoted leased address, a missing one becomes none, and the import
  // rule disappears.
  EXPECT_EQ(own, ".x{background:url(\"" + view->resources[0].uri + "\")}.y{background:none}\n");
  ASSERT_EQ(view->diagnostics.size(), 1u);
  // The key in the message shows how none.png was resolved: relative to the folder of the style
  // sheet, not to the package root.
  EXPECT_EQ(view->diagnostics[0].message, "Ресурс недоступен: \\css\\none.png");
  EXPECT_TRUE(service_.read_resource(view->lease_id, view->resources[0].resource_id, std::nullopt));
}

TEST(ByteRangeTest, ParseTable) {
  struct Case {
    const char* value;
    std::uint64_t total;
    std::optional<ByteRange> range;
  };
  // Both ends are inclusive and the end is cut to the last byte. With 1000 bytes, "500-" gives 500
  // to 999, "-100" gives the last hundred, 900 to 999, and "-2000" gives the whole resource. A
  // start of 1000 is one past the end and is refused. The largest 64-bit number is still accepted
  // as an end and cut to 999, while one more overflows and is refused. An empty resource has no
  // range at all.
  const Case cases[] = {
      {"bytes=0-499", 1000, ByteRange{0, 499}},
      {"bytes=500-", 1000, ByteRange{500, 999}},
      {"bytes=-100", 1000, ByteRange{900, 999}},
      {"bytes=-2000", 1000, ByteRange{0, 999}},
      {"bytes=0-5000", 1000, ByteRange{0, 999}},
      {"bytes=+5-9", 1000, ByteRange{5, 9}},
      {"bytes=999-999", 1000, ByteRange{999, 999}},
      {"bytes=1000-", 1000, std::nullopt},
      {"bytes=5-4", 1000, std::nullopt},
      {"bytes=-0", 1000, std::nullopt},
      {"bytes=0-1,3-4", 1000, std::nullopt},
      {"Bytes=0-1", 1000, std::nullopt},
      {"items=0-1", 1000, std::nullopt},
      {"bytes=0", 1000, std::nullopt},
      {"bytes= 0-1", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
      {"bytes=--1", 1000, std::nullopt},
      {"bytes=18446744073709551616-", 1000, std::nullopt},
      {"bytes=0-18446744073709551615", 1000, ByteRange{0, 999}},
      {"bytes=0-0", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto range = resources::parse_http_range(c.value, c.total);
    if (!c.range) {
      ASSERT_FALSE(range) << c.value;
      EXPECT_EQ(range.error().code, "range_not_satisfiable");
      EXPECT_EQ(range.error().message, "Запрошенный диапазон ресурса недоступен");
      continue;
    }
    ASSERT_TRUE(range) << c.value;
    EXPECT_EQ(*range, *c.range) << c.value;
  }
  // The length limit holds whatever the value says.
  const std::string at_limit = "bytes=0-" + std::string(120, '0');
  ASSERT_EQ(at_limit.size(), 128u);
  EXPECT_TRUE(resources::parse_http_range(at_limit, 1000));
  EXPECT_FALSE(resources::parse_http_range(at_limit + "0", 1000));
}

TEST_F(LibraryServiceTest, ResourceReadChecksInOrder) {
  const auto ids = testing::build_package(
      *engine_, folder_ / "src", "d1", "v1", {{"x", {"a.bin", "b.bin", "e.bin"}, {}}},
      {{"a.bin", std::string(1000, 'a')}, {"b.bin", "bbbb"}, {"e.bin", ""}});
  auto view = service_.open_entry({"d1", "v1", ids[0]});
  ASSERT_TRUE(view);
  const std::string a = resource_id("d1", "v1", "a.bin");
  const std::string b = resource_id("d1", "v1", "b.bin");
  const std::string e = resource_id("d1", "v1", "e.bin");
  const std::string other(64, '0');
  auto upper = a;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));

  const auto code = [&](std::string_view token, std::string_view id,
                        std::optional<ByteRange> range = std::nullopt) {
    auto read = service_.read_resource(token, id, range);
    return read ? std::string("ok") : read.error().code;
  };
  // The call count is taken after the opening, which may use the engine itself, so that just the
  // two malformed reads are measured.
  const int before = engine_->resource_calls;
  // The token is wrong here too, yet the answer is about the id: its form is checked first. An id
  // in upper case or one character short is refused.
  EXPECT_EQ(code("no-token", upper), "unsafe_resource_path");
  EXPECT_EQ(code("no-token", a.substr(1)), "unsafe_resource_path");
  EXPECT_EQ(engine_->resource_calls, before);  // nothing looked at before the id's form
  EXPECT_EQ(code("no-token", a), "lease_expired");
  // This id has the right form and the lease is valid, but the article does not list it, so the
  // refusal comes from the article's own set of resources.
  EXPECT_EQ(code(view->lease_id, other), "resource_not_allowed");
  // Byte 1000 of a 1000-byte file is one past the last. In the empty file even byte 0 does not
  // exist, although reading that file without a range succeeds.
  EXPECT_EQ(code(view->lease_id, a, ByteRange{1000, std::nullopt}), "range_not_satisfiable");
  EXPECT_EQ(code(view->lease_id, e, ByteRange{0, std::nullopt}), "range_not_satisfiable");
  auto empty = service_.read_resource(view->lease_id, e, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body_length, 0u);

  // A file replaced by one of another size, then removed.
  const auto reader =
      vorlane_storage::package::PackageReader::open(engine_->package_path("d1", "v1").value());
  auto b_path = vorlane_storage::package::PackageReader::open(reader->path())->resource_path(b);
  // Without write permission the stream below would fail silently, the file would keep its four
  // bytes and the size check would have nothing to find.
  std::filesystem::permissions(*b_path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The temporary stream closes at the end of the statement, so all five bytes are on disk before
  // the next read compares them with the recorded four.
  std::ofstream(*b_path, std::ios::binary | std::ios::trunc) << "bbbbb";
  EXPECT_EQ(code(view->lease_id, b), "resource_corrupted");
  std::filesystem::remove(*b_path);
  auto missing = service_.read_resource(view->lease_id, b, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "resource_not_found");
  EXPECT_EQ(missing.error().message, "Файл ресурса отсутствует");
}

TEST_F(LibraryServiceTest, RangedReadsStreamTheirBytesAndHoldALease) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  const auto ids = testing::build_package(*engine_, folder_ / "src", "d1", "v1",
                                          {{"x", {"a.bin"}, {}}}, {{"a.bin", bytes}});
  auto view = service_.open_entry({"d1", "v1", ids[0]});
  ASSERT_TRUE(view);
  const std::string a = resource_id("d1", "v1", "a.bin");
  auto read = service_.read_resource(view->lease_id, a, ByteRange{10, 29});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 206);
  EXPECT_EQ(read->range, std::make_pair(std::uint64_t{10}, std::uint64_t{29}));
  EXPECT_EQ(read->total_size, 1000u);
  // Both ends count: 29 - 10 + 1 is 20 bytes.
  EXPECT_EQ(read->body_length, 20u);
  // One lease belongs to the open article and one to the unfinished read.
  EXPECT_EQ(engine_->lease_count("d1", "v1"), 2u);
  std::array<std::uint8_t, 7> buffer{};
  std::vector<std::size_t> sizes;
  std::string got;
  for (;;) {
    auto n = read->body->read(buffer);
    ASSERT_TRUE(n);
    sizes.push_back(*n);
    got.append(reinterpret_cast<const char*>(buffer.data()), *n);
    if (*n == 0) break;
  }
  // Twenty bytes through a buffer of seven come as 7, 7 and 6. The closing 0 marks the end of the
  // range, although the file itself goes on.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 7, 6, 0}));
  EXPECT_EQ(got, bytes.substr(10, 20));
  // Released articles end new reads; a stream already handed out finishes.
  auto whole = service_.read_resource(view->lease_id, a, ByteRange{990, 5000});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->range, std::make_pair(std::uint64_t{990}, std::uint64_t{999}));
  service_.release_article(view->lease_id);
  std::array<std::uint8_t, 64> large{};
  // The buffer has room for 64 bytes, but the range was cut to 990 to 999, so ten arrive even
  // after the article is released.
  EXPECT_EQ(whole->body->read(large).value(), 10u);
  // The streams give their leases back when they are destroyed, so both must be dropped before the
  // count can reach zero.
  read->body.reset();
  whole->body.reset();
  EXPECT_EQ(engine_->lease_count("d1", "v1"), 0u);
}

}  // namespace
}  // namespace vorlane_host::library
