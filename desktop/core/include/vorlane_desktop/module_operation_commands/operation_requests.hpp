#pragma once

#include <string>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::module_operation_commands {

// The data of `start_module_operation`, `disable_module` and
// `rollback_modules`: the reviewed plan to start and whether it waits for
// the library's jobs first.
struct StartOperation {
  std::string token;
  bool after_jobs = false;
};

// The data of `check_module_updates`: the signed catalog and its signature.
struct CatalogUrls {
  std::string url;
  std::string signature_url;
};

}  // namespace vorlane_desktop::module_operation_commands

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::module_operation_commands::StartOperation> {
  static JsonResult<vorlane_desktop::module_operation_commands::StartOperation> read(
      const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_operation_commands::CatalogUrls> {
  static JsonResult<vorlane_desktop::module_operation_commands::CatalogUrls> read(const Node& node);
};

}  // namespace vorlane_model::json
