#include "store/ref_paths.hpp"

#include <algorithm>
#include <array>

#include "vorlane_module_contracts/compatibility/core_target.hpp"

namespace vorlane_modules::store {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// The targets a stored version may name: platform-independent builds, the
// builds of the other released platforms, and the builds of this one.
constexpr std::array<std::string_view, 4> kTargets{
    "any", "aarch64-apple-darwin", "x86_64-pc-windows-msvc",
    vorlane_module_contracts::compatibility::kCoreTarget};

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

Result<void> check_archive_hash(std::string_view hash) {
  if (hash.size() != 64 || !std::ranges::all_of(hash, is_lower_hex)) {
    return fail("module_ref_invalid", "Некорректный хеш ссылки модуля");
  }
  return {};
}

Result<void> check_target(std::string_view target) {
  if (std::ranges::find(kTargets, target) == kTargets.end()) {
    return fail("module_ref_invalid", "Неизвестный target ссылки модуля");
  }
  return {};
}

bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace vorlane_modules::store
