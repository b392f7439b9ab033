/*
 * Converts a ViewState to and from JSON, and checks a state handed in as a loose JSON value. The
 * check parses the value into the struct, tests its limits and builds a new value from the struct.
 */
#include "vorlane_desktop/module_service/view_state.hpp"

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::module_service::ViewState;

// entry and scroll carry a default, so a state without them can still be read.
constexpr auto kViewState =
    record_fields("ViewState", field("state_version", &ViewState::state_version),
                  field("query", &ViewState::query), field("mode", &ViewState::mode),
                  field("scope", &ViewState::scope), field("entry", &ViewState::entry).defaulted(),
                  field("scroll", &ViewState::scroll).defaulted());

}  // namespace

void Codec<ViewState>::write(JsonWriter& out, const ViewState& state) {
  kViewState.write(out, state);
}
JsonResult<ViewState> Codec<ViewState>::read(const Node& node) {
  return kViewState.read(node);
}

}  // namespace vorlane_model::json

namespace vorlane_desktop::module_service {

vorlane_model::error::Result<vorlane_model::json::Value> validate_state(
    const vorlane_model::json::Value& state) {
  namespace json = vorlane_model::json;
  // Having no state is valid, and it stays null.
  if (state.is_null()) return json::Value();
  auto read = json::from_value<ViewState>(state);
  if (!read) return std::unexpected(vorlane_model::error::AppError(read.error()));
  // Another version is refused, not converted. The query limit counts bytes, not letters: seven
  // Cyrillic letters in UTF-8 take 14.
  if (read->state_version != ViewState::kVersion ||
      read->query.size() > ViewState::kMaxQueryBytes || read->scroll > ViewState::kMaxScroll) {
    return std::unexpected(bad("module_state_incompatible"));
  }
  // Built as a value, so its keys come out in ascending order.
  return json::to_value(*read);
}

}  // namespace vorlane_desktop::module_service
