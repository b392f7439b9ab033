#pragma once

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_assets {

// A bad origin, a manifest that does not match its lease, a payload for a
// session that is gone, a script or style sheet that fails its check.
inline vorlane_model::error::AppError asset_invalid() {
  return {"module_asset_invalid", "Некорректный UI asset или origin"};
}

}  // namespace vorlane_desktop::module_assets
