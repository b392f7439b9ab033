/*
 * Gives the test files shared helpers: checks for failed results, a writer of numbered files in a
 * test folder, and predictable entries. Files::open builds bytes from a spec, writes them through
 * write, and opens the new path with the kind the spec names.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillet/core/mdict_file.hpp"
#include "quillet/error/error.hpp"
#include "quillet_testing/mdict_writer.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace quillet_test {

using quillet::error::Kind;

// Asserts a failed result of the given kind and text.
template <class T>
void expect_error(const quillet::Result<T>& result, Kind kind, const std::string& text) {
  // error() may not be called on a result that holds a value, so a success stops here. ASSERT
  // leaves only this helper; the calling test goes on.
  ASSERT_FALSE(result.has_value()) << "expected " << text;
  EXPECT_EQ(result.error().kind, kind) << result.error();
  EXPECT_EQ(result.error().text, text) << result.error();
}

// Also checks the two numbers an error carries, such as 8 bytes needed and 3 present, or 968 asked
// for and 880 allowed.
template <class T>
void expect_sized_error(const quillet::Result<T>& result, Kind kind, const std::string& text,
                        std::uint64_t first, std::uint64_t second) {
  ASSERT_FALSE(result.has_value()) << "expected " << text;
  EXPECT_EQ(result.error().kind, kind) << result.error();
  EXPECT_EQ(result.error().text, text) << result.error();
  EXPECT_EQ(result.error().first, first) << result.error();
  EXPECT_EQ(result.error().second, second) << result.error();
}

// Small files written into one test folder.
class Files {
 public:
  // The counter gives each call a new name, so files written earlier stay intact. The .mdx ending
  // is used for resource files too.
  std::string write(const std::string& bytes) {
    std::string path = (folder_ / ("file-" + std::to_string(count_++) + ".mdx")).string();
    quillet_testing::write_file(path, bytes);
    return path;
  }

  quillet::Result<quillet::core::MdictFile> open(const quillet_testing::MdictSpec& spec,
                                                 const std::vector<quillet_testing::Entry>& entries,
                                                 const quillet::types::OpenOptions& options = {}) {
    return quillet::core::MdictFile::open(write(quillet_testing::build_mdict(spec, entries)),
                                          spec.kind, options);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return folder_.path(); }

 private:
  vorlane_testing::TestFolder folder_;
  int count_ = 0;
};

// Keys are 7 bytes wide and ascending while the number has four digits. Texts are 13 to 73 bytes
// long, repeating every seven: entry 8 is key1008 with 10 x's, 23 bytes. Tests rely on these
// sizes.
inline std::vector<quillet_testing::Entry> numbered_entries(std::size_t count) {
  std::vector<quillet_testing::Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(1000 + i);
    entries.push_back({"key" + n, "article " + n + " " + std::string(i % 7 * 10, 'x')});
  }
  return entries;
}

inline quillet::types::OpenOptions verifying() {
  quillet::types::OpenOptions options;
  options.verify_checksums = true;
  return options;
}

}  // namespace quillet_test
