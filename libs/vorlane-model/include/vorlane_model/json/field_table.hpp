#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::json {

// A record's JSON form as one table of its fields, from which both its writer
// and its reader come, so that the two cannot drift apart.
//
//   // headword.cpp
//   constexpr auto kHeadword = record_fields("Headword",
//       field("text", &Headword::text),
//       field("search_form", &Headword::search_form),
//       field("kind", &Headword::kind));
//
//   void Codec<Headword>::write(JsonWriter& out, const Headword& value) {
//     kHeadword.write(out, value);
//   }
//   JsonResult<Headword> Codec<Headword>::read(const Node& node) {
//     return kHeadword.read(node);
//   }
//
// The writer puts the keys in table order (the record's declaration order).
// The reader takes the object form, where unknown keys are skipped and a
// table key that the text repeated is refused, or the array form of the
// values in table order; its errors are those of StructReader, with the
// record's name in them ("struct Headword"). Fields are read in table order
// and the first failure is the answer.
//
// Each field is one of:
//   field(key, &R::m)                       required; always written (an
//                                           absent std::optional as null;
//                                           null reads back as absent)
//   field(key, &R::m).optional()            std::optional only: a missing key
//                                           reads as absent too; the array
//                                           form must still hold it
//   field(key, &R::m).defaulted()           a missing key (or a short array)
//                                           leaves the member's default
//   field(key, &R::m).omitted_when_absent() std::optional only: written only
//                                           when present; read as defaulted
//   field(key, &R::m).omitted_when_empty()  containers: written only when not
//                                           empty; read as defaulted
//
// The array form may leave off the fields after the last required or
// optional one. `.values_before_missing()` on the table judges every present
// value before naming a missing key (for records whose errors are fixed that
// way); otherwise a missing required key fails where the table reaches it.
//
// A record with a default constructor is read into it, so a key left out
// keeps the member's default. A record without one (it holds a ModuleId,
// which only a check can make) must be an aggregate whose table lists every
// member in declaration order; it is built once every field is read, and a
// key left out gives the member's type value-initialised (false, 0, empty).
//
// Records that check more than their fields (one field's value decides
// another's, a text must parse) keep a hand-written reader, and may still
// take their writer from a table.
//
// The table lives in the record's source file, in an unnamed namespace, and
// the header keeps declaring Codec<R> as usual; a record template keeps its
// table as a static member of its Codec. Where other code needs the keys of a
// record (a flattened record's owner), `keys()` gives them, and a
// static_assert ties a published list of keys to the table.

enum class FieldRule { required, optional, defaulted };

template <class T>
inline constexpr bool is_std_optional = false;
template <class T>
inline constexpr bool is_std_optional<std::optional<T>> = true;

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
  FieldRule rule = FieldRule::required;
  bool omit_when_absent = false;
  bool omit_when_empty = false;

  constexpr Field optional() const requires is_std_optional<T> {
    Field out = *this;
    out.rule = FieldRule::optional;
    return out;
  }
  constexpr Field defaulted() const {
    Field out = *this;
    out.rule = FieldRule::defaulted;
    return out;
  }
  constexpr Field omitted_when_absent() const requires is_std_optional<T> {
    Field out = defaulted();
    out.omit_when_absent = true;
    return out;
  }
  constexpr Field omitted_when_empty() const requires requires(const T& value) { value.empty(); }
  {
    Field out = defaulted();
    out.omit_when_empty = true;
    return out;
  }
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return Field<R, T>{key, member};
}

template <class R, class... Ts>
class FieldTable {
 public:
  static constexpr std::size_t kSize = sizeof...(Ts);

  constexpr FieldTable(std::string_view record_name, Field<R, Ts>... fields)
      : record_name_(record_name), fields_(fields...), keys_{fields.key...} {
    const FieldRule rules[] = {fields.rule...};
    for (std::size_t i = 0; i < kSize; ++i) {
      if (rules[i] != FieldRule::defaulted) min_elements_ = i + 1;
    }
  }

  [[nodiscard]] constexpr FieldTable values_before_missing() const {
    FieldTable out = *this;
    out.values_first_ = true;
    return out;
  }

  // The keys in table order.
  [[nodiscard]] constexpr const std::array<std::string_view, kSize>& keys() const { return keys_; }

  void write(JsonWriter& out, const R& record) const {
    ObjectWriter object(out);
    std::apply([&](const auto&... fields) { (write_field(object, fields, record), ...); }, fields_);
  }

  [[nodiscard]] JsonResult<R> read(const Node& node) const {
    auto reader = StructReader::open(node, record_name_, keys_, min_elements_);
    if (!reader) return std::unexpected(std::move(reader).error());
    Reading reading{*reader, {}, std::nullopt, {}};
    read_all(reading, std::index_sequence_for<Ts...>{});
    if (reading.failure) return std::unexpected(std::move(*reading.failure));
    if (!reading.missing.empty()) return std::unexpected(missing_field(reading.missing));
    return build(std::move(reading.values), std::index_sequence_for<Ts...>{});
  }

 private:
  // One slot per field; an empty slot is a key that the input left out.
  using Values = std::tuple<std::optional<Ts>...>;

  struct Reading {
    const StructReader& fields;
    Values values;
    std::optional<JsonError> failure;
    std::string_view missing;  // the first missing required key, values first
  };

  template <class T>
  static void write_field(ObjectWriter& object, const Field<R, T>& field, const R& record) {
    const T& value = record.*field.member;
    if constexpr (is_std_optional<T>) {
      if (field.omit_when_absent && !value) return;
    }
    if constexpr (requires { value.empty(); }) {
      if (field.omit_when_empty && value.empty()) return;
    }
    object.field(field.key, value);
  }

  template <std::size_t... I>
  void read_all(Reading& reading, std::index_sequence<I...>) const {
    (void)(read_field(reading, std::get<I>(fields_), std::get<I>(reading.values)) && ...);
  }

  // False stops the reading: a value failed, or a required key is missing
  // and values are not judged first.
  template <class T>
  bool read_field(Reading& reading, const Field<R, T>& field, std::optional<T>& slot) const {
    const auto node = reading.fields.field(field.key);
    if (!node) return absent(reading, field, slot);
    auto value = Codec<T>::read(*node);
    if (!value) {
      reading.failure = std::move(value).error();
      return false;
    }
    slot.emplace(std::move(*value));
    return true;
  }

  template <class T>
  bool absent(Reading& reading, const Field<R, T>& field, std::optional<T>& slot) const {
    if constexpr (is_std_optional<T>) {
      if (field.rule == FieldRule::optional) slot.emplace();
    }
    if (field.rule != FieldRule::required) return true;
    if (reading.missing.empty()) reading.missing = field.key;
    return values_first_;
  }

  // A record with a default constructor keeps its members' defaults where
  // the input left a key out; one without (it holds a value that only a
  // check can make) is built by aggregate initialisation, so its table lists
  // every member in declaration order and a left-out key gives T{}.
  template <std::size_t... I>
  R build(Values&& values, std::index_sequence<I...>) const {
    if constexpr (std::is_default_constructible_v<R>) {
      R record{};
      ((std::get<I>(values)
            ? void(record.*std::get<I>(fields_).member = std::move(*std::get<I>(values)))
            : void()),
       ...);
      return record;
    } else {
      static_assert(std::is_aggregate_v<R>,
                    "a record without a default constructor must be an aggregate");
      return R{take(std::move(std::get<I>(values)))...};
    }
  }

  template <class T>
  static T take(std::optional<T>&& slot) {
    if constexpr (std::is_default_constructible_v<T>) {
      if (!slot) return T{};
    }
    // Only a required field has no default, and reading fails without it.
    return std::move(*slot);
  }

  std::string_view record_name_;
  std::tuple<Field<R, Ts>...> fields_;
  std::array<std::string_view, kSize> keys_;
  std::size_t min_elements_ = 0;
  bool values_first_ = false;
};

template <class R, class... Ts>
constexpr FieldTable<R, Ts...> record_fields(std::string_view record_name, Field<R, Ts>... fields) {
  return FieldTable<R, Ts...>(record_name, fields...);
}

}  // namespace vorlane_model::json
