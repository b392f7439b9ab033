#pragma once

#include <optional>
#include <string_view>

namespace vorlane_desktop::module_service {

// The permission each of the 36 host-API methods needs ("library.read",
// "jobs.read", "article.read", "jobs.import", "export.run",
// "library.write", "source.select"); none for any other name. Names are
// compared byte for byte.
[[nodiscard]] std::optional<std::string_view> method_permission(std::string_view method);

// True for the 20 methods that change data, false for every other text.
[[nodiscard]] bool writes(std::string_view method);

}  // namespace vorlane_desktop::module_service
