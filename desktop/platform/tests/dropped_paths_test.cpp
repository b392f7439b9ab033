/*
 * Checks that a URI list is reduced to decoded local paths in list order, and that entries which
 * are not local files are dropped.
 */
#include "vorlane_desktop_platform/app/dropped_paths.hpp"

#include <gtest/gtest.h>

namespace vorlane_desktop::platform {
namespace {

TEST(DroppedPaths, TakesLocalFileUrisOnly) {
  const std::string list =
      "file:///home/u/a.dsl\r\n"
      "# a comment\r\n"
      "file:///home/u/with%20space%D0%B9.mdx\r\n"
      "https://example.org/x\r\n"
      "file://localhost/tmp/b\r\n"
      "file://otherhost/tmp/c\r\n"
      "\r\n"
      "file:///last";
  // %D0%B9 decodes to the two bytes D0 B9, and the last entry counts although no line end follows
  // it.
  EXPECT_EQ(paths_from_uri_list(list),
            (std::vector<std::string>{"/home/u/a.dsl", "/home/u/with space\xD0\xB9.mdx", "/tmp/b",
                                      "/last"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

}  // namespace
}  // namespace vorlane_desktop::platform
