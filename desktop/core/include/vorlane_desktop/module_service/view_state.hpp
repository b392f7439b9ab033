#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_model/search/search_mode.hpp"
#include "vorlane_model/search/search_scope.hpp"

namespace vorlane_desktop::module_service {

// The one view-state shape a panel may hand the host to keep: what it
// searched, where and which article it showed. Unknown keys are dropped.
struct ViewState {
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::size_t kMaxQueryBytes = 0x8000;
  static constexpr std::uint32_t kMaxScroll = 10'000'000;

  std::uint32_t state_version = 0;
  std::string query;
  vorlane_model::search::SearchMode mode = vorlane_model::search::SearchMode::exact;
  vorlane_model::search::SearchScope scope;
  std::optional<vorlane_model::entry::EntryRef> entry;  // absent reads as null
  std::uint32_t scroll = 0;                             // absent reads as 0

  friend bool operator==(const ViewState&, const ViewState&) = default;
};

// A panel's view state as the host keeps it: null stays null; anything else
// must read as ViewState (`invalid_data` "Некорректные данные пакета или
// API" otherwise) with `state_version` 1, `query` at most 32,768 bytes and
// `scroll` at most 10,000,000 (`module_state_incompatible` "Не удалось
// выполнить операцию UI-модуля" otherwise), and is answered written again:
// exactly the six keys, in ascending order.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> validate_state(
    const vorlane_model::json::Value& state);

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// {"state_version","query","mode","scope","entry","scroll"}: the first four
// required, "entry" and "scroll" defaulted; also the positional array.
template <>
struct Codec<vorlane_desktop::module_service::ViewState> {
  static void write(JsonWriter& out, const vorlane_desktop::module_service::ViewState& state);
  static JsonResult<vorlane_desktop::module_service::ViewState> read(const Node& node);
};

}  // namespace vorlane_model::json
