#include "vorlane_model/error/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace vorlane_model::error {
namespace {

TEST(AppErrorTest, IoErrorsMapToTheirCodes) {
  struct Case {
    int error_number;
    const char* code;
  } cases[] = {{ENOENT, "file_not_found"},    {EPERM, "permission_denied"},
               {EACCES, "permission_denied"}, {ENOSPC, "disk_full"},
               {EDQUOT, "io_error"},          {EROFS, "io_error"},
               {EEXIST, "io_error"},          {EISDIR, "io_error"}};
  for (const auto& c : cases) {
    AppError error = std::error_code(c.error_number, std::generic_category());
    EXPECT_EQ(error.code, c.code) << c.error_number;
    EXPECT_EQ(error.message, kLocalDataMessage);
    EXPECT_FALSE(error.retryable);
    EXPECT_TRUE(error.details.is_null());
  }
  EXPECT_EQ(AppError::from_io_kind(IoErrorKind::invalid_data).code, "io_error");
}

TEST(AppErrorTest, CompatibilityRejectionKeepsItsRequirement) {
  AppError without = CompatibilityError{"module_target_mismatch", "Нет", std::nullopt};
  EXPECT_EQ(without.code, "module_target_mismatch");
  EXPECT_EQ(without.details.dump(), R"({"requirement":null})");
  AppError with = CompatibilityError{"c", "m", std::string("fs.read")};
  EXPECT_EQ(with.details.dump(), R"({"requirement":"fs.read"})");
}

TEST(AppErrorTest, TextFormIsCodeAndMessage) {
  AppError error("unsupported_api_version", "Версия API не поддерживается");
  error.job_id = "j";
  EXPECT_EQ(error.text(), "unsupported_api_version: Версия API не поддерживается");
}

}  // namespace
}  // namespace vorlane_model::error
