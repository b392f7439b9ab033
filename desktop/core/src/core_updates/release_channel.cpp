/*
 * Builds the addresses of an update channel and reads the version that latest.json names. That
 * version goes from parse_latest into qa_descriptor_url, whose result in turn gives the
 * signature's address. The addresses pass validate_url before they are returned, so a bad base
 * comes back as an error.
 */
#include "vorlane_desktop/core_updates/release_channel.hpp"

#include <string>

#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_desktop/core_updates/validate_url.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_desktop::core_updates {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::url::Url;
using vorlane_module_contracts::semver::Version;
namespace json = vorlane_model::json;

namespace {

struct Latest {
  Version version;
};

constexpr auto kLatestFields =
    json::record_fields("Latest", json::field("version", &Latest::version));

}  // namespace

Result<std::string_view> channel_suffix(std::string_view target) {
  if (target == "x86_64-unknown-linux-gnu") return std::string_view("linux-x86_64.tar.gz");
  if (target == "aarch64-unknown-linux-gnu") return std::string_view("linux-aarch64.tar.gz");
  return fail("core_platform_invalid", "Нет обновления для этой платформы");
}

// The base is joined as it stands and must end in a slash: "/core/" gives "/core/latest.json", but
// "/core" gives "/corelatest.json".
Result<Url> latest_url(std::string_view base) {
  return validate_url(std::string(base) + "latest.json");
}

Result<Url> qa_descriptor_url(std::string_view target, std::string_view base,
                              const Version& version) {
  // An unknown target ends here, before an address is built. The version is used twice, as
  // directory and in the file name, which for 1.2.3 on x86_64 ends in
  // "1.2.3-linux-x86_64.tar.gz.json".
  VORLANE_ASSIGN_OR_RETURN(const auto suffix, channel_suffix(target));
  const auto text = version.text();
  std::string address(base);
  address.append(text).append("/Vorlane-QA-").append(text).append("-");
  address.append(suffix).append(".json");
  return validate_url(address);
}

Result<Url> signature_url(const Url& descriptor) {
  return validate_url(descriptor.href() + ".sig");
}

Result<Version> parse_latest(std::string_view bytes) {
  // Tested before parsing, so no work goes into oversized input; exactly kMaxLatestBytes passes.
  if (bytes.size() > kMaxLatestBytes) return fail(core_update_runtime::oversize_error());
  auto document = json::parse_document(bytes);
  if (!document) return fail(AppError(document.error()));
  // The object form only: a bare array of one version is no latest.json.
  if (!document->value().is_object()) {
    return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
  }
  // Unlike in parse_descriptor, no closed-shape check comes first, so latest.json may carry
  // further keys.
  auto latest = kLatestFields.read(document->root());
  if (!latest) return fail(AppError(latest.error()));
  return std::move(latest->version);
}

}  // namespace vorlane_desktop::core_updates
