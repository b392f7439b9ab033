#include "vorlane_model/error/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <type_traits>

namespace vorlane_model::error {
namespace {

// Four error numbers have codes of their own; the other four show the fallback to io_error, which
// also covers a kind with no error number.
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
  // An absent requirement is still written, as an explicit null.
  EXPECT_EQ(without.details.dump(), R"({"requirement":null})");
  AppError with = CompatibilityError{"c", "m", std::string("fs.read")};
  EXPECT_EQ(with.details.dump(), R"({"requirement":"fs.read"})");
}

TEST(AppErrorTest, TextFormIsCodeAndMessage) {
  AppError error("unsupported_api_version", "Версия API не поддерживается");
  // The job id is set to show that it does not leak into the text form.
  error.job_id = "j";
  EXPECT_EQ(error.text(), "unsupported_api_version: Версия API не поддерживается");
}

// A lower layer's result, derived from std::expected the way the SQLite
// layer's is, with an error that converts to AppError.
template <class T>
struct LowerResult : std::expected<T, std::error_code> {
  using std::expected<T, std::error_code>::expected;
};

static_assert(std::is_convertible_v<LowerResult<int>, Result<int>>);
static_assert(std::is_convertible_v<LowerResult<void>, Result<void>>);
// A void success has no int to offer, so this conversion must be refused at compile time.
static_assert(!std::is_convertible_v<LowerResult<void>, Result<int>>);
static_assert(!std::is_convertible_v<LowerResult<std::string>, Result<int>>);
static_assert(std::is_convertible_v<std::unexpected<std::error_code>, Result<int>>);

// Result<bool> from a result-like object takes its outcome, never its
// truth value, however it is initialised or assigned.
TEST(ResultTest, TakesALowerLayersOutcomeNotItsTruthValue) {
  const LowerResult<bool> failed =
      std::unexpected(std::make_error_code(std::errc::no_space_on_device));
  const LowerResult<bool> yes = true;
  const LowerResult<bool> no = false;

  // Copy, direct and assignment forms can select different overloads. The explicit operator bool
  // of std::expected is usable in direct initialisation, where a failed result could otherwise
  // turn into a successful false.
  Result<bool> copied = failed;
  Result<bool> direct(failed);
  Result<bool> assigned = true;
  assigned = failed;
  for (const Result<bool>* r : {&copied, &direct, &assigned}) {
    ASSERT_FALSE(r->has_value());
    EXPECT_EQ(r->error().code, "disk_full");
  }
  EXPECT_EQ(Result<bool>(yes), Result<bool>(true));
  // A successful false must stay a success; only the stored value is false.
  EXPECT_EQ(Result<bool>(no), Result<bool>(false));

  Result<void> done = LowerResult<void>();
  EXPECT_TRUE(done);
  // Assigning a failure over a success must drop the success and convert the error code.
  done = LowerResult<void>(std::unexpected(std::make_error_code(std::errc::io_error)));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, "io_error");
}

TEST(ResultTest, BuildsLikeStdExpected) {
  Result<std::string> text = "abc";
  EXPECT_EQ(*text, "abc");
  // The arguments after std::in_place go to the string constructor, giving three 'x' characters.
  Result<std::string> placed(std::in_place, 3, 'x');
  EXPECT_EQ(*placed, "xxx");
  Result<std::string> failed = fail("code", "message");
  EXPECT_EQ(failed.error(), AppError("code", "message"));
  text = fail("other", "m");
  EXPECT_EQ(text.error().code, "other");
  std::expected<int, AppError> plain = 4;
  Result<int> from_plain = plain;
  EXPECT_EQ(*from_plain, 4);
}

}  // namespace
}  // namespace vorlane_model::error
