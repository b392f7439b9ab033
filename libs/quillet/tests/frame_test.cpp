/*
 * Checks the layers beneath the dictionary parsers: turning a file URL into a path, reading
 * bounded ranges from a file, charging memory to a budget, and remembering failures. Paths pass
 * through URL resolution into FileSource, whose reads report how much was needed and how much was
 * there. Budget reservations give their bytes back when they are destroyed, and CachedFailure
 * charges stored message text to the same kind of budget. Errors are compared with their sizes, so
 * the reported numbers are part of what is tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quillet/core/cached.hpp"
#include "quillet/format/common/file_url.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/allocation.hpp"
#include "quillet_test_support.hpp"

namespace {

using quillet::core::CachedFailure;
using quillet::error::Kind;
using quillet::format::common::file_url::resolve;
using quillet::format::common::source::FileSource;
using quillet::limits::MemoryBudget;
using quillet_test::expect_error;
using quillet_test::expect_sized_error;

TEST(FileUrl, Table) {
  struct Case {
    std::string input;
    std::string path;  // empty: refused with `error`
    std::string error;
  };
  // An empty host and localhost in any case are local; another host is refused. A drive letter
  // loses the slash before it. The scheme match is case-sensitive, so "FILE:" is returned
  // untouched as a plain path. Escapes are decoded before the UTF-8 check, which is why %ff is
  // well formed as an escape yet still refused.
  const Case cases[] = {
      {"file:///tmp/a%20b.mdx", "/tmp/a b.mdx", ""},
      {"file://localhost/tmp/a.mdx", "/tmp/a.mdx", ""},
      {"file://LocalHost/tmp/a.mdx", "/tmp/a.mdx", ""},
      {"file:///C:/d/a.mdx", "C:/d/a.mdx", ""},
      {"FILE:///tmp/a.mdx", "FILE:///tmp/a.mdx", ""},
      {"/plain/path.mdx", "/plain/path.mdx", ""},
      {"file://localhost", "/", ""},
      {"file://server/share/a.mdx", "",
       "file URL names the remote host server, which is not a local dictionary"},
      {"file:///tmp/a%zz.mdx", "", "file URL contains a malformed percent-escape"},
      {"file:///tmp/a%2", "", "file URL contains a malformed percent-escape"},
      {"file:///tmp/%ff", "", "file URL does not decode to valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto resolved = resolve(c.input);
    if (c.path.empty()) {
      expect_error(resolved, Kind::Malformed, c.error);
    } else {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, c.path);
    }
  }
}

TEST(FileSource, OpensReadsAndBoundsItsRanges) {
  quillet_test::Files files;
  expect_error(FileSource::open(files.write("")), Kind::Malformed, "empty input file");
  auto missing = FileSource::open((files.path() / "missing.mdx").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::Io);
  EXPECT_EQ(missing.error().io->code, "file_not_found");
  // The written path has to be absolute, since otherwise its first component would be read as a
  // host name.
  auto source = FileSource::open("file://" + files.write("0123456789"));
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ((*source)->length(), 10u);
  auto tail = (*source)->read_exact_at(6, 4, "tail");
  ASSERT_TRUE(tail);
  EXPECT_EQ(std::string(tail->begin(), tail->end()), "6789");
  // The range 6 to 11 passes the end at 10, so 5 bytes are needed and 4 are available. A start
  // beyond the end reports 0 available, not a wrapped difference.
  expect_sized_error((*source)->read_exact_at(6, 5, "tail"), Kind::Truncated, "tail", 5, 4);
  expect_sized_error((*source)->read_exact_at(12, 1, "tail"), Kind::Truncated, "tail", 1, 0);
  // The end would wrap round to 1 and seem to fit, so the addition is checked before the
  // comparison with the length.
  expect_error((*source)->read_exact_at(~std::uint64_t{0}, 2, "tail"), Kind::Malformed,
               "source range overflow");
}

TEST(MemoryBudget, LimitBothSidesAndRelease) {
  auto budget = MemoryBudget::create(1000);
  // The size reported is the total that would be in use, not the request: with 1000 held, asking
  // for 1 more reports 1001.
  expect_sized_error(budget->reserve(1001), Kind::LimitExceeded, "working_memory_bytes", 1001,
                     1000);
  {
    auto whole = budget->reserve(1000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(budget->used(), 1000u);
    expect_sized_error(budget->reserve(1), Kind::LimitExceeded, "working_memory_bytes", 1001, 1000);
  }
  EXPECT_EQ(budget->used(), 0u);
  auto part = budget->reserve(10);
  ASSERT_TRUE(part);
  // With 10 bytes held the total would overflow, so it saturates at the largest 64-bit value.
  expect_sized_error(budget->reserve(~std::uint64_t{0}), Kind::LimitExceeded,
                     "working_memory_bytes", ~std::uint64_t{0}, 1000);
  ASSERT_TRUE(part->grow(990));
  // A refused grow leaves the reservation and the budget as they were, at 1000.
  EXPECT_FALSE(part->grow(1));
  EXPECT_EQ(budget->used(), 1000u);
}

TEST(FallibleAllocation, RefusalIsAnError) {
  std::vector<std::uint32_t> values;
  // 2^62 elements of 4 bytes come to 2^64 bytes, which no vector can hold. The refusal comes back
  // as an error, and the same vector remains usable for the small request.
  auto refused = quillet::limits::try_reserve_vec(values, std::uint64_t{1} << 62, "huge");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::AllocationFailed);
  EXPECT_EQ(refused.error().text, "huge");
  EXPECT_TRUE(quillet::limits::try_reserve_vec(values, 4, "small"));
  EXPECT_GE(values.capacity(), 4u);
}

TEST(CachedFailure, KeepsOnlyDeterministicFailures) {
  auto budget = MemoryBudget::create(1 << 20);
  // These depend on the file's bytes or on fixed limits, so a retry would fail identically and
  // replay must return an equal error.
  const quillet::Error kept[] = {
      quillet::Error::malformed("fixed"),
      quillet::Error::malformed_composed("composed 12"),
      quillet::Error::truncated("what", 8, 3),
      quillet::Error::limit("locator_bytes", 9, 8),
      quillet::Error::checksum("record block", 1, 2),
      quillet::Error::invalid_text("mdx record", "utf-8"),
      quillet::Error::unsupported("text encoding"),
  };
  for (const auto& error : kept) {
    auto cached = CachedFailure::capture(error, budget);
    ASSERT_TRUE(cached) << error;
    EXPECT_EQ(cached->replay(), error);
  }
  // These can pass on a later attempt. The working memory limit shares its kind with the kept
  // locator limit, so the limit's name decides.
  const quillet::Error dropped[] = {
      quillet::Error::io_failure(vorlane_model::error::AppError::from_errno(EIO)),
      quillet::Error::limit("working_memory_bytes", 9, 8),
      quillet::Error::allocation("what", 8),
  };
  for (const auto& error : dropped) EXPECT_FALSE(CachedFailure::capture(error, budget)) << error;

  // The ten characters of composed text are charged while the entry lives. A budget of 5 cannot
  // hold them, so nothing is cached.
  auto composed = CachedFailure::capture(quillet::Error::malformed_composed("0123456789"), budget);
  EXPECT_EQ(budget->used(), 10u);
  composed.reset();
  EXPECT_EQ(budget->used(), 0u);
  auto tight = MemoryBudget::create(5);
  EXPECT_FALSE(CachedFailure::capture(quillet::Error::malformed_composed("0123456789"), tight));
}

}  // namespace

namespace {

// Opening a FIFO for reading normally blocks until a writer appears, and none does here; a
// regression would show up as a hang rather than a failed check.
TEST(FileSource, AFifoDoesNotHangTheOpen) {
  quillet_test::Files files;
  std::string path = (files.path() / "pipe.mdx").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  quillet_test::expect_error(FileSource::open(path), Kind::Malformed, "empty input file");
}

}  // namespace
