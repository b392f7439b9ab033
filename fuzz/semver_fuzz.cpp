// Versions and version requirements. The input is a requirement, then up to
// two version texts, separated by newlines.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/semver/version.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"
#include "vorlane_module_contracts/semver/version_requirement.hpp"

namespace {

using vorlane_module_contracts::semver::Version;
using vorlane_module_contracts::semver::VersionRequirement;

std::string_view next_part(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view part = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return part;
}

// One spelling per version: the text read is the text written, in JSON too.
std::optional<Version> read_version(std::string_view text) {
  auto version = Version::parse(text);
  if (!version) {
    VORLANE_FUZZ_CHECK(!version.error().message.empty());
    return std::nullopt;
  }
  VORLANE_FUZZ_CHECK(version->text() == text);
  auto reread = vorlane_model::json::from_text<Version>(vorlane_model::json::to_compact(*version));
  VORLANE_FUZZ_CHECK(reread && *reread == *version);
  VORLANE_FUZZ_CHECK((*version <=> *version) == std::strong_ordering::equal);
  return *version;
}

void check_order(const Version& a, const Version& b) {
  const auto forward = a <=> b;
  const auto backward = b <=> a;
  VORLANE_FUZZ_CHECK((forward == std::strong_ordering::equal) == (a == b));
  VORLANE_FUZZ_CHECK((forward < 0) == (backward > 0));
  VORLANE_FUZZ_CHECK((forward == 0) == (backward == 0));
}

// Precedence without build metadata, the order that comparators judge by.
std::strong_ordering precedence(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  return vorlane_module_contracts::semver::compare_prerelease(a.pre, b.pre);
}

// A lone comparator with a full version and one of the plain operators
// admits exactly what precedence says it does.
void check_plain_comparator(const VersionRequirement& requirement, const Version& version) {
  using vorlane_module_contracts::semver::Op;
  if (requirement.comparators().size() != 1) return;
  const auto& comparator = requirement.comparators().front();
  if (!comparator.minor || !comparator.patch) return;
  const Version bound{comparator.major, *comparator.minor, *comparator.patch, comparator.pre, {}};
  const auto order = precedence(version, bound);
  bool expected = false;
  switch (comparator.op) {
    case Op::exact:
      expected = order == 0;
      break;
    case Op::greater:
      expected = order > 0;
      break;
    case Op::greater_eq:
      expected = order >= 0;
      break;
    case Op::less:
      expected = order < 0;
      break;
    case Op::less_eq:
      expected = order <= 0;
      break;
    default:
      return;
  }
  VORLANE_FUZZ_CHECK(comparator.admits(version) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view requirement_text = next_part(text);
  const auto a = read_version(next_part(text));
  const auto b = read_version(next_part(text));
  if (a && b) check_order(*a, *b);

  // The requirement text may be a version too.
  (void)read_version(requirement_text);
  auto requirement = VersionRequirement::parse(requirement_text);
  if (!requirement) return 0;
  for (const auto& version : {a, b}) {
    if (!version) continue;
    check_plain_comparator(*requirement, *version);
    const bool matches = requirement->matches(*version);
    // A version with a pre-release part is only ever admitted when some
    // comparator names its major.minor.patch with a pre-release.
    if (!matches || version->pre.empty()) continue;
    bool named = false;
    for (const auto& comparator : requirement->comparators()) {
      named = named || (!comparator.pre.empty() && comparator.major == version->major &&
                        comparator.minor == version->minor && comparator.patch == version->patch);
    }
    VORLANE_FUZZ_CHECK(named);
  }
  return 0;
}
