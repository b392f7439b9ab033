#pragma once

#include <string>
#include <string_view>

namespace vorlane_modules::trust {

// What a signature covers: the ASCII domain tag, one zero byte, then the
// signed bytes unchanged. The tag keeps a signature made for one kind of
// document from being accepted for another. Each constant below already ends
// in its zero byte (sizeof counts the literal's terminating zero).

// A trust document, signed by the root key.
inline constexpr std::string_view kTrustTag{"VORLANE-TRUST/v1", sizeof("VORLANE-TRUST/v1")};
// A package's module.json, signed by a release key.
inline constexpr std::string_view kModuleTag{"VORLANE-MODULE/v1", sizeof("VORLANE-MODULE/v1")};
// The module catalog document, signed by a release key.
inline constexpr std::string_view kCatalogTag{"VORLANE-CATALOG/v1", sizeof("VORLANE-CATALOG/v1")};
// A Core release descriptor, signed by a release key.
inline constexpr std::string_view kCoreTag{"VORLANE-CORE/v1", sizeof("VORLANE-CORE/v1")};

// The signed message: `tag` (with its zero byte) followed by `payload`, in a
// new buffer allocated once at its exact size.
[[nodiscard]] std::string message(std::string_view tag, std::string_view payload);

}  // namespace vorlane_modules::trust
