/*
 * Decides whether a module manifest can run on a core that offers given capabilities, and with
 * which host API version. `check` runs its tests in a fixed order and returns the first refusal,
 * so that order decides which error code a manifest with several faults gets. Version ranges go
 * through `matching`, the rules that differ between UI and other modules through `check_kind`, and
 * every refusal is built by `reject`. Nothing is kept between calls.
 */
#include "vorlane_module_contracts/compatibility/compatibility.hpp"

#include <algorithm>

#include "vorlane_model/text/utf8.hpp"
#include "vorlane_module_contracts/semver/version_requirement.hpp"

namespace vorlane_module_contracts::compatibility {
namespace {

using manifest::ModuleKind;
using manifest::ModuleManifestV1;
using manifest::SourceFilter;

constexpr std::size_t kMaxFilters = 16;
constexpr std::size_t kMaxLabelChars = 80;
constexpr std::size_t kMaxExtensions = 32;
constexpr std::size_t kMaxExtensionBytes = 16;

constexpr std::string_view kNoSuchVersion = "Core не предоставляет требуемую версию API";
constexpr std::string_view kInvalidRange = "Некорректный диапазон версий";

// Counts the scalar values of a label, or none when it is not UTF-8 or holds
// a C0 or C1 control character.
std::optional<std::size_t> label_length(std::string_view text) {
  // Must come before the loop, which decodes without any error check of its own.
  if (!vorlane_model::text::is_valid_utf8(text)) return std::nullopt;
  std::size_t count = 0;
  // `next_code_point` moves `i` past a whole sequence, so the loop header advances only the count.
  for (std::size_t i = 0; i < text.size(); ++count) {
    const char32_t code = vorlane_model::text::next_code_point(text, i);
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return std::nullopt;
  }
  return count;
}

// Bare lower-case ASCII only: "mdx" passes, ".mdx" and "MDX" do not.
bool valid_extension(std::string_view extension) {
  if (extension.empty() || extension.size() > kMaxExtensionBytes) return false;
  return std::all_of(extension.begin(), extension.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool valid_filter(const SourceFilter& filter) {
  const auto length = label_length(filter.label);
  // The limit is in characters, not bytes: 80 Cyrillic letters take 160 bytes and still pass.
  if (!length || *length == 0 || *length > kMaxLabelChars) return false;
  if (filter.extensions.empty() || filter.extensions.size() > kMaxExtensions) return false;
  return std::all_of(filter.extensions.begin(), filter.extensions.end(), valid_extension);
}

// A manifest that names no value counts as not offered, so a caller also gets its presence check
// from this.
template <class T>
bool offered(const std::vector<T>& list, const std::optional<T>& wanted) {
  return wanted && std::find(list.begin(), list.end(), *wanted) != list.end();
}

// An empty result means the manifest fits; a value is the refusal. Each kind must declare its own
// requirements and none of the other kind's.
std::optional<CompatibilityError> check_kind(const ModuleManifestV1& manifest,
                                             const CoreCapabilities& capabilities) {
  const auto& needs = manifest.requirements;
  if (manifest.kind == ModuleKind::ui) {
    if (!needs.ui_sdk) return reject("ui_sdk_incompatible", "Не указана версия UI SDK");
    // Only success matters here; the chosen SDK version is dropped, unlike the host API version in
    // `check`.
    auto sdk = matching(*needs.ui_sdk, capabilities.ui_sdks, "ui_sdk_incompatible");
    if (!sdk) return sdk.error();
    if (needs.worker_protocol || needs.import_contract || needs.export_contract) {
      return reject("invalid_requirements", "UI-пакет не может быть worker");
    }
    return std::nullopt;
  }
  if (!offered(capabilities.worker_protocols, needs.worker_protocol)) {
    return reject("worker_protocol_incompatible", "Протокол worker не поддерживается");
  }
  // What the module provides, not its kind, selects the contract. An exporter must name an offered
  // export contract and no import contract; any other worker the reverse.
  const bool exporter = std::find(manifest.provides.begin(), manifest.provides.end(),
                                  "export.mdict") != manifest.provides.end();
  if (exporter) {
    if (needs.import_contract || !offered(capabilities.export_contracts, needs.export_contract)) {
      return reject("export_contract_incompatible", "Контракт экспорта не поддерживается");
    }
  } else if (needs.export_contract ||
             !offered(capabilities.import_contracts, needs.import_contract)) {
    return reject("import_contract_incompatible", "Контракт импорта не поддерживается");
  }
  if (needs.ui_sdk) return reject("invalid_requirements", "Worker-пакет не может быть UI");
  return std::nullopt;
}

}  // namespace

CompatibilityError reject(std::string_view code, std::string_view message,
                          std::optional<std::string> detail) {
  return CompatibilityError{std::string(code), std::string(message), std::move(detail)};
}

// Picks the highest offered version that meets the requirement: if 1.2.0 and 1.4.0 meet it and
// 2.0.0 does not, the result is 1.4.0, whatever the order of the list. An empty list fails with
// the caller's `code`, a malformed requirement with "invalid_version_range".
std::expected<semver::Version, CompatibilityError> matching(
    std::string_view requirement, std::span<const semver::Version> offered, std::string_view code) {
  auto parsed = semver::VersionRequirement::parse(requirement);
  if (!parsed) {
    return std::unexpected(
        reject("invalid_version_range", kInvalidRange, std::string(requirement)));
  }
  const semver::Version* chosen = nullptr;
  for (const auto& version : offered) {
    if (parsed->matches(version) && (chosen == nullptr || version >= *chosen)) chosen = &version;
  }
  if (chosen == nullptr)
    return std::unexpected(reject(code, kNoSuchVersion, std::string(requirement)));
  return *chosen;
}

std::expected<CompatibleModule, CompatibilityError> Compatibility::check(
    const ModuleManifestV1& manifest, const CoreCapabilities& capabilities) {
  const auto& filters = manifest.source_filters;
  // An empty filter list passes.
  if (filters.size() > kMaxFilters || !std::all_of(filters.begin(), filters.end(), valid_filter)) {
    return std::unexpected(reject("source_filters_invalid", "Некорректные фильтры источников"));
  }
  if (manifest.manifest_version != 1) {
    return std::unexpected(reject("manifest_unsupported", "Версия manifest не поддерживается"));
  }
  // A UI module must say "any"; other modules must name the core's target exactly.
  const bool target_fits = manifest.kind == ModuleKind::ui ? manifest.target == "any"
                                                           : manifest.target == capabilities.target;
  if (!target_fits) {
    return std::unexpected(
        reject("target_incompatible", "Модуль предназначен для другой платформы", manifest.target));
  }
  const auto& minimum = manifest.requirements.min_core_version;
  // A minimum equal to the core's version is accepted, and a manifest without one skips the test.
  if (minimum && *minimum > capabilities.core_version) {
    return std::unexpected(
        reject("core_version_too_old", "Нужна более новая версия Core", minimum->text()));
  }
  auto host_api =
      matching(manifest.requirements.host_api, capabilities.host_apis, "host_api_incompatible");
  if (!host_api) return std::unexpected(host_api.error());
  for (const auto& permission : manifest.permissions) {
    // Never granted to a module, whatever a capabilities record offers.
    const bool reserved = permission == "core.update" || permission == "modules.manage";
    if (reserved || !capabilities.permissions.contains(permission)) {
      return std::unexpected(
          reject("permission_denied", "Модулю недоступно запрошенное разрешение", permission));
    }
  }
  if (auto refused = check_kind(manifest, capabilities))
    return std::unexpected(std::move(*refused));
  // Dependencies are only tested for a readable range; whether such a module exists is not looked
  // at here.
  for (const auto& [id, requirement] : manifest.dependencies) {
    if (!semver::VersionRequirement::parse(requirement)) {
      return std::unexpected(
          reject("invalid_version_range", "Некорректная зависимость", requirement));
    }
  }
  return CompatibleModule{std::move(*host_api)};
}

}  // namespace vorlane_module_contracts::compatibility
