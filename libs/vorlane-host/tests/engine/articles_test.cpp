/*
 * Opens articles and reads their resources through the library service that the host hands out,
 * over a dictionary brought in by a scripted import. Each test first gets the address of an
 * article with a picture, then follows the same path as a client: open, read, release. Lease
 * counts are taken from the engine's own table, which shows whether the service gives back what it
 * took.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine_fixture.hpp"

namespace vorlane_host::testing {
namespace {

// Collects the body in pieces of up to 64 bytes until a read gives 0. A failed read is recorded
// and ends the loop with what came so far; the fatal assertions cannot be used in a function that
// returns a value.
std::string read_body(vorlane_model::article::ResourceResponse& response) {
  std::string out;
  std::array<std::uint8_t, 64> buffer{};
  for (;;) {
    auto got = response.body->read(std::span(buffer));
    EXPECT_TRUE(got) << got.error();
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

class ArticlesTest : public EngineTest {
 protected:
  // Imports a dictionary whose first article shows "a.png" and answers
  // that article's address.
  vorlane_model::entry::EntryRef import_with_picture() {
    write_text(folder_ / "a.png", "PNGDATA");
    ImportScript script;
    script.resources = {{"a.png", folder_ / "a.png"}};
    script.pictures = {"a.png"};
    // The picture file and the script must be in place before the import below runs.
    executor_->set_script(script);
    open();
    auto [dict, version] = import_ready();
    auto reader =
        vorlane_storage::package::PackageReader::open(root_ / "packages" / dict / version);
    EXPECT_TRUE(reader) << reader.error();
    auto page = reader->entries_page(16, std::nullopt);
    EXPECT_TRUE(page && !page->empty());
    return {dict, version, page->front().entry_id};
  }

  // Counts by dictionary and version, so leases for other articles of that version would be
  // included.
  std::uint64_t leases(const vorlane_model::entry::EntryRef& ref) {
    return host().inner()->leases->lease_count({ref.dictionary_id, ref.dictionary_version});
  }
};

TEST_F(ArticlesTest, ArticleAndResourceThroughTheEngine) {
  const auto ref = import_with_picture();
  auto service = host().library();
  // This is the base without any call to with_resource_base.
  EXPECT_EQ(service.resource_base(), "vorlane-resource://localhost/");
  auto view = service.open_entry(ref);
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(view->resources.size(), 1u);
  EXPECT_EQ(leases(ref), 1u);

  auto read = service.read_resource(view->lease_id, view->resources[0].resource_id, std::nullopt);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read_body(*read), "PNGDATA");

  service.release_article(view->lease_id);
  auto released =
      service.read_resource(view->lease_id, view->resources[0].resource_id, std::nullopt);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().code, "lease_expired");
  // The response body holds a lease of its own, so releasing the article is not enough to bring
  // the count to zero.
  read.value().body.reset();
  EXPECT_EQ(leases(ref), 0u);
}

TEST_F(ArticlesTest, RefusesVersionsTheCatalogDoesNotRegister) {
  const auto ref = import_with_picture();
  auto service = host().library();
  // Each address is wrong in one part only, the version or the dictionary, so both parts must take
  // part in the lookup.
  for (const auto& missing :
       {vorlane_model::entry::EntryRef{ref.dictionary_id, "0", ref.entry_id},
        vorlane_model::entry::EntryRef{"other", ref.dictionary_version, ref.entry_id}}) {
    auto refused = service.open_entry(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "version_unavailable");
    EXPECT_EQ(refused.error().message, "Версия словаря недоступна");
  }
  EXPECT_EQ(leases(ref), 0u);
}

TEST_F(ArticlesTest, ReaderOutlivesTheEngineObject) {
  const auto ref = import_with_picture();
  auto service = host().library();
  // The service was taken before the close and must keep alive whatever it needs to open the
  // package and read from it.
  close();
  auto view = service.open_entry(ref);
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE(service.read_resource(view->lease_id, view->resources[0].resource_id, std::nullopt));
}

}  // namespace
}  // namespace vorlane_host::testing
