#include "vorlane_modules/package/package_errors.hpp"

#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::package {

vorlane_model::error::AppError zip_error(const zip::ZipError& /*error*/) {
  return {kArchiveInvalidCode, kDamagedArchiveMessage};
}

}  // namespace vorlane_modules::package
