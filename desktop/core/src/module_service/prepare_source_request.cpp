/*
 * Translates the panel's prepare and dialog requests between JSON and their typed forms. A Request
 * is flat in JSON: archive_encoding, the kind tag and the members of the chosen input stand side
 * by side in one object. Reading takes the encoding, then the kind, then hands the same node to
 * the field table of that kind; writing keeps the same order. The Input alternatives, kKinds and
 * the switch in read_input must agree in order. Options is a plain record whose table serves both
 * directions.
 */
#include "vorlane_desktop/module_service/prepare_source_request.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

namespace prepare_source = vorlane_desktop::module_service::prepare_source;
using vorlane_desktop::module_service::choose_source::Options;

constexpr std::string_view kKind = "kind";
constexpr std::string_view kEncoding = "archive_encoding";
// In the order of the Input alternatives, which is also their index.
constexpr std::array<std::string_view, 4> kKinds = {"clipboard", "dropped", "password",
                                                    "archive_choice"};

// Without a candidate_id the clipboard is read at the time of the call; with one, the candidate
// offered earlier is used.
constexpr auto kClipboard =
    record_fields("variant Input::Clipboard",
                  field("candidate_id", &prepare_source::Clipboard::candidate_id).optional());
constexpr auto kDropped =
    record_fields("variant Input::Dropped", field("paths", &prepare_source::Dropped::paths));
constexpr auto kPassword = record_fields("variant Input::Password",
                                         field("password", &prepare_source::Password::password));
constexpr auto kArchiveChoice =
    record_fields("variant Input::ArchiveChoice", field("id", &prepare_source::ArchiveChoice::id));

// include_resource_folder is the one member not marked optional.
constexpr auto kOptions =
    record_fields("Options", field("module_id", &Options::module_id).optional(),
                  field("archive_encoding", &Options::archive_encoding).optional(),
                  field("include_resource_folder", &Options::include_resource_folder));

// The kind by its name or by its index.
JsonResult<std::size_t> read_kind(const Node& tag) {
  const Value& value = tag.value();
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    const auto* found = std::ranges::find(kKinds, name);
    if (found == kKinds.end()) return std::unexpected(unknown_variant(name, kKinds));
    // The position in the table is the variant index: "dropped" stands at 1, so the name and the
    // number 1 select the same input.
    return static_cast<std::size_t>(found - kKinds.begin());
  }
  if (value.is_number_integer()) {
    // Accepts 0 to 3. A negative number is an integer but not unsigned, so it gets invalid_value,
    // as 4 does. The 4 in the message is written out and has to follow the size of kKinds.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() < kKinds.size())
      return value.get<std::size_t>();
    return std::unexpected(invalid_value(value, "variant index 0 <= i < 4"));
  }
  return std::unexpected(invalid_type(value, "field identifier"));
}

// A template because each field table has a type of its own; the record it yields selects the
// Input alternative by its type.
template <class Table>
JsonResult<prepare_source::Input> read_variant(const Table& table, const Node& node) {
  VORLANE_ASSIGN_OR_RETURN(auto variant, table.read(node));
  return prepare_source::Input(std::move(variant));
}

// The input's members stand beside the request's own, so the same object
// is read once more for them; the keys the kind does not know are skipped.
JsonResult<prepare_source::Input> read_input(const Node& node) {
  // Asked before the lookup: find yields a single member, so with two tags the kind would depend
  // on which one it picked.
  if (node.key_repeated(kKind)) return std::unexpected(duplicate_field(kKind));
  auto tag = node.find(kKind);
  if (!tag) return std::unexpected(missing_field(kKind));
  VORLANE_ASSIGN_OR_RETURN(auto kind, read_kind(*tag));
  switch (kind) {
    case 0:
      return read_variant(kClipboard, node);
    case 1:
      return read_variant(kDropped, node);
    case 2:
      return read_variant(kPassword, node);
    // read_kind returns nothing above 3, so this is the archive choice. A fifth kind would also
    // land here until it gets a case.
    default:
      return read_variant(kArchiveChoice, node);
  }
}

}  // namespace

void Codec<prepare_source::Request>::write(JsonWriter& out, const prepare_source::Request& value) {
  ObjectWriter object(out);
  object.field(kEncoding, value.archive_encoding);
  // The kind is written by name, never as a number: an ArchiveChoice has index 3 and gives
  // "archive_choice".
  object.field(kKind, std::string(kKinds[value.input.index()]));
  // The tests are made at compile time, so a member such as paths is never looked up on a type
  // that lacks it. decay_t is needed because input is a const reference, which would equal none of
  // the four types.
  std::visit(
      [&](const auto& input) {
        using T = std::decay_t<decltype(input)>;
        if constexpr (std::is_same_v<T, prepare_source::Clipboard>)
          object.field("candidate_id", input.candidate_id);
        if constexpr (std::is_same_v<T, prepare_source::Dropped>)
          object.field("paths", input.paths);
        if constexpr (std::is_same_v<T, prepare_source::Password>)
          object.field("password", input.password);
        if constexpr (std::is_same_v<T, prepare_source::ArchiveChoice>)
          object.field("id", input.id);
      },
      value.input);
}

JsonResult<prepare_source::Request> Codec<prepare_source::Request>::read(const Node& node) {
  if (!node.value().is_object())
    return std::unexpected(invalid_type(node.value(), struct_expectation("Request")));
  if (node.key_repeated(kEncoding)) return std::unexpected(duplicate_field(kEncoding));
  std::optional<vorlane_model::import::EncodingChoice> encoding;
  // A missing member leaves the encoding empty; one that fails to parse ends the read before the
  // input is looked at.
  if (auto member = node.find(kEncoding)) {
    VORLANE_ASSIGN_OR_RETURN(
        encoding, Codec<std::optional<vorlane_model::import::EncodingChoice>>::read(*member));
  }
  VORLANE_ASSIGN_OR_RETURN(auto input, read_input(node));
  return prepare_source::Request{std::move(encoding), std::move(input)};
}

void Codec<Options>::write(JsonWriter& out, const Options& value) {
  kOptions.write(out, value);
}

JsonResult<Options> Codec<Options>::read(const Node& node) {
  return kOptions.read(node);
}

}  // namespace vorlane_model::json
