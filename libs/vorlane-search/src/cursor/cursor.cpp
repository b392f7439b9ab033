/*
 * Turns a search cursor into JSON text and back. `encode` and `decode` both go through the codec
 * for `Cursor`, which nests the one for `SortKey` under "last", so a field has to be added to the
 * writer, the reader and its `kFields` list together. Reading passes three gates in order: the
 * size of the text, its shape, then a finite score. Whichever gate fails, the caller gets the same
 * code, `invalid_cursor`, and the codec's own error is dropped.
 */
#include "vorlane_search/cursor/cursor.hpp"

#include <cmath>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::json {

using vorlane_search::cursor::Cursor;
using vorlane_search::cursor::SortKey;

namespace {

// Accepts any JSON number, so a whole 2 reads as 2.0. An absent score and one of the wrong type,
// null included, give different errors; whether the number is finite is left to `decode`.
JsonResult<double> read_score(const StructReader& fields) {
  auto node = fields.field("score");
  if (!node) return std::unexpected(missing_field("score"));
  const Value& value = node->value();
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

}  // namespace

// The member `match_class` travels as "class", a C++ keyword that no member could be named. A key
// with class 1, score 2 and form "cat" is written as "class" 1, "score" 2.0, "form" "cat", then
// the two ids.
template <>
struct Codec<SortKey> {
  static void write(JsonWriter& out, const SortKey& key) {
    out.begin_object();
    out.key("class");
    out.integer(key.match_class);
    out.key("score");
    // Shortest text that reads back to the same double, ".0" on whole values;
    // a non-finite score comes out as null, which the reader refuses.
    out.value(Value(key.score));
    out.key("form");
    out.string(key.form);
    out.key("dictionary_id");
    out.string(key.dictionary_id);
    out.key("entry_id");
    out.string(key.entry_id);
    out.end_object();
  }
  static JsonResult<SortKey> read(const Node& node) {
    static constexpr std::string_view kFields[] = {"class", "score", "form", "dictionary_id",
                                                   "entry_id"};
    auto fields = StructReader::open(node, "SortKey", kFields);
    if (!fields) return std::unexpected(fields.error());
    // Filled field by field; the first failure returns its error, so a half-read key never leaves
    // this function.
    SortKey key;
    if (auto r = fields->required("class", key.match_class); !r) return std::unexpected(r.error());
    auto score = read_score(*fields);
    if (!score) return std::unexpected(score.error());
    key.score = *score;
    if (auto r = fields->required("form", key.form); !r) return std::unexpected(r.error());
    if (auto r = fields->required("dictionary_id", key.dictionary_id); !r)
      return std::unexpected(r.error());
    if (auto r = fields->required("entry_id", key.entry_id); !r) return std::unexpected(r.error());
    return key;
  }
};

template <>
struct Codec<Cursor> {
  static void write(JsonWriter& out, const Cursor& cursor) {
    ObjectWriter(out)
        .field("query_hash", cursor.query_hash)
        .field("catalog_revision", cursor.catalog_revision)
        .field("generation", cursor.generation)
        .field("index_revision", cursor.index_revision)
        .field("last", cursor.last);
  }
  static JsonResult<Cursor> read(const Node& node) {
    static constexpr std::string_view kFields[] = {"query_hash", "catalog_revision", "generation",
                                                   "index_revision", "last"};
    auto fields = StructReader::open(node, "Cursor", kFields);
    if (!fields) return std::unexpected(fields.error());
    Cursor cursor;
    if (auto r = fields->required("query_hash", cursor.query_hash); !r)
      return std::unexpected(r.error());
    if (auto r = fields->required("catalog_revision", cursor.catalog_revision); !r)
      return std::unexpected(r.error());
    if (auto r = fields->required("generation", cursor.generation); !r)
      return std::unexpected(r.error());
    if (auto r = fields->required("index_revision", cursor.index_revision); !r)
      return std::unexpected(r.error());
    if (auto r = fields->required("last", cursor.last); !r) return std::unexpected(r.error());
    return cursor;
  }
};

}  // namespace vorlane_model::json

namespace vorlane_search::cursor {

namespace {

constexpr const char* kMalformed = "Некорректная страница поиска";
constexpr const char* kBadScore = "Некорректная оценка поиска";

}  // namespace

std::string encode(const Cursor& cursor) {
  std::string out;
  // The keys and numbers take about 170 bytes; reserved once, the text is
  // not copied as it grows.
  out.reserve(192 + cursor.query_hash.size() + cursor.generation.size() + cursor.last.form.size() +
              cursor.last.dictionary_id.size() + cursor.last.entry_id.size());
  vorlane_model::json::JsonWriter writer(out);
  vorlane_model::json::Codec<Cursor>::write(writer, cursor);
  return out;
}

vorlane_model::error::Result<Cursor> decode(std::string_view text) {
  using vorlane_model::error::fail;
  // Tested before parsing, so an oversized text costs no more than this comparison.
  if (text.size() > kMaxCursorBytes) return fail("invalid_cursor", kMalformed);
  auto cursor = vorlane_model::json::from_text<Cursor>(text);
  if (!cursor) return fail("invalid_cursor", kMalformed);
  // The codec checks only that the score is a number. A NaN compares false with every score and so
  // could mark no place in an ordering.
  if (!std::isfinite(cursor->last.score)) return fail("invalid_cursor", kBadScore);
  // The result holds a `Cursor` inside another type, so the explicit move is what spares copying
  // its strings.
  return std::move(*cursor);
}

}  // namespace vorlane_search::cursor
