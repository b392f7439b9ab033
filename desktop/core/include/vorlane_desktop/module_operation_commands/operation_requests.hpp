#pragma once

#include <string>

#include "vorlane_model/json/codec.hpp"

// The request records of the module management commands that belong to no
// service: unknown keys ignored, a repeated key refused, also the array of
// the values in declaration order.
namespace vorlane_desktop::module_operation_commands {

// The data of `start_module_operation`, `disable_module` and
// `rollback_modules` ("struct StartOperation", one or two elements): the
// reviewed plan to start and whether it waits for the library's jobs first.
struct StartOperation {
  std::string token;
  bool after_jobs = false;

  friend bool operator==(const StartOperation&, const StartOperation&) = default;
};

// The data of `check_module_updates` ("struct CatalogUrls", exactly two
// elements): the signed catalog and its detached signature.
struct CatalogUrls {
  std::string url;
  std::string signature_url;

  friend bool operator==(const CatalogUrls&, const CatalogUrls&) = default;
};

}  // namespace vorlane_desktop::module_operation_commands

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::module_operation_commands::StartOperation> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_operation_commands::StartOperation& value);
  static JsonResult<vorlane_desktop::module_operation_commands::StartOperation> read(
      const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_operation_commands::CatalogUrls> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_operation_commands::CatalogUrls& value);
  static JsonResult<vorlane_desktop::module_operation_commands::CatalogUrls> read(const Node& node);
};

}  // namespace vorlane_model::json
