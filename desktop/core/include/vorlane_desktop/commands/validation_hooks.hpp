#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::commands {

// The data of `validation_source`.
struct ValidationSource {
  std::string main;
  std::vector<std::string> attachments;
};

// The data of `validation_finish`.
struct ValidationReport {
  vorlane_model::json::Value report;
  std::int32_t exit_code = 0;
};

// The two testing hooks of the library side. They are switched off in this
// program: each decodes its request, tests the API version and then refuses
// with `validation_disabled` "Проверочный API отключён", touching nothing.
// No window is granted them, so they answer only when reached directly.
void add_validation_commands(dispatch::BodyTable& table);

}  // namespace vorlane_desktop::commands

namespace vorlane_model::json {

// Every key required, others ignored; also the array of the values in order.
template <>
struct Codec<vorlane_desktop::commands::ValidationSource> {
  static void write(JsonWriter& out, const vorlane_desktop::commands::ValidationSource& source);
  static JsonResult<vorlane_desktop::commands::ValidationSource> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::commands::ValidationReport> {
  static void write(JsonWriter& out, const vorlane_desktop::commands::ValidationReport& report);
  static JsonResult<vorlane_desktop::commands::ValidationReport> read(const Node& node);
};

}  // namespace vorlane_model::json
