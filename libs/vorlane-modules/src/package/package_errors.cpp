/*
 * Turns ZIP faults into application errors. When content is read, a wrong length takes the wording
 * the caller supplies, and other faults pass through zip_error unchanged.
 */
#include "vorlane_modules/package/package_errors.hpp"

#include "vorlane_modules/package/preflight_zip.hpp"

namespace vorlane_modules::package {

vorlane_model::error::AppError zip_error(const zip::ZipError& error) {
  return error;
}

vorlane_model::error::AppError content_error(const zip::ZipError& error,
                                             const ContentErrors& errors) {
  if (error.fault == zip::ZipFault::too_long) return errors.too_long;
  if (error.fault == zip::ZipFault::size_mismatch) return errors.too_short;
  return zip_error(error);
}

}  // namespace vorlane_modules::package
