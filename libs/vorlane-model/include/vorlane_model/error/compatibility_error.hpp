#pragma once

#include <optional>
#include <string>

namespace vorlane_model::error {

// The rejection of a module manifest by the compatibility check. Declared here
// so that `AppError` converts it without depending on the module contracts.
struct CompatibilityError {
  std::string code;
  std::string message;
  std::optional<std::string> requirement;

  friend bool operator==(const CompatibilityError&, const CompatibilityError&) = default;
};

}  // namespace vorlane_model::error
