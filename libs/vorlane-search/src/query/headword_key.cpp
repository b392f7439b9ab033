#include "query/headword_key.hpp"

#include <unicode/ustring.h>

#include "normalize/utf8.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_storage/sqlite/scalar_function.hpp"

namespace vorlane_search::query::detail {

std::string headword_key(std::string_view headword) {
  std::string key;
  key.reserve(headword.size());
  for (char32_t c : vorlane_search::detail::decode_utf8(headword)) {
    UChar source[2];
    int32_t length = 0;
    UBool error = false;
    U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    // One character at a time, so no mapping depends on its neighbours
    // (a final sigma stays σ).
    const int32_t lowered = u_strToLower(lower, 8, source, length, "", &status);
    if (U_FAILURE(status) || error) {
      vorlane_model::text::append_utf8(key, c);
      continue;
    }
    for (int32_t i = 0; i < lowered;) {
      UChar32 out;
      U16_NEXT(lower, i, lowered, out);
      vorlane_model::text::append_utf8(key, static_cast<char32_t>(out));
    }
  }
  return key;
}

vorlane_model::error::Result<void> register_headword_key(
    vorlane_storage::sqlite::Connection& connection) {
  return vorlane_storage::sqlite::create_scalar_function(
      connection, "vorlane_headword_key", 1, [](vorlane_storage::sqlite::FunctionCall& call) {
        // NULL stays NULL, so a constant NULL group argument folded by
        // the planner cannot fail a listing that never needed it.
        if (call.is_null(0)) {
          call.result_null();
          return;
        }
        call.result(headword_key(call.text(0)));
      });
}

}  // namespace vorlane_search::query::detail
