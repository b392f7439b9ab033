#pragma once

#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

// The request records of the panel commands, read from the `data` of the
// request envelope: keys matched exactly, unknown keys ignored, also the
// array of the field values in declaration order. No record checks its
// texts; the UI host does.
namespace vorlane_desktop::module_commands {

// module_open_ui ("struct OpenUi").
struct OpenUi {
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  bool read_only = false;            // defaulted
  vorlane_model::json::Value state;  // defaulted to null

  friend bool operator==(const OpenUi&, const OpenUi&) = default;
};

// module_ready ("struct Ready").
struct Ready {
  std::string session;
  std::string module_id;
  std::string version;
  vorlane_model::json::Value state;  // defaulted to null

  friend bool operator==(const Ready&, const Ready&) = default;
};

// module_save_state ("struct ViewState"); `state` is required, null given
// explicitly. Only the request: the view state's own shape is the UI
// host's (module_service::ViewState).
struct ViewState {
  std::string session;
  vorlane_model::json::Value state;

  friend bool operator==(const ViewState&, const ViewState&) = default;
};

// module_release ("struct Release").
struct Release {
  std::string session;
  std::string lease;

  friend bool operator==(const Release&, const Release&) = default;
};

// module_cancel_call ("struct Cancel").
struct Cancel {
  std::string session;
  std::string call_id;

  friend bool operator==(const Cancel&, const Cancel&) = default;
};

// module_call ("struct UiCall"); `args` is required, null given explicitly.
struct UiCall {
  std::string session;
  std::string call_id;
  std::string method;
  vorlane_model::json::Value args;

  friend bool operator==(const UiCall&, const UiCall&) = default;
};

}  // namespace vorlane_desktop::module_commands

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::module_commands::OpenUi> {
  static void write(JsonWriter& out, const vorlane_desktop::module_commands::OpenUi& value);
  static JsonResult<vorlane_desktop::module_commands::OpenUi> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_commands::Ready> {
  static void write(JsonWriter& out, const vorlane_desktop::module_commands::Ready& value);
  static JsonResult<vorlane_desktop::module_commands::Ready> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_commands::ViewState> {
  static void write(JsonWriter& out, const vorlane_desktop::module_commands::ViewState& value);
  static JsonResult<vorlane_desktop::module_commands::ViewState> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_commands::Release> {
  static void write(JsonWriter& out, const vorlane_desktop::module_commands::Release& value);
  static JsonResult<vorlane_desktop::module_commands::Release> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_commands::Cancel> {
  static void write(JsonWriter& out, const vorlane_desktop::module_commands::Cancel& value);
  static JsonResult<vorlane_desktop::module_commands::Cancel> read(const Node& node);
};
template <>
struct Codec<vorlane_desktop::module_commands::UiCall> {
  static void write(JsonWriter& out, const vorlane_desktop::module_commands::UiCall& value);
  static JsonResult<vorlane_desktop::module_commands::UiCall> read(const Node& node);
};

}  // namespace vorlane_model::json
