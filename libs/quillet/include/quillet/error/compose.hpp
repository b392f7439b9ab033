/*
 * Appends the arguments to one string from left to right, overload resolution picking the text or
 * integer form for each.
 */
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace quillet::error {

namespace detail {
inline void append_piece(std::string& out, std::string_view piece) {
  out.append(piece);
}
// Without this overload a string literal would be ambiguous between string_view and std::string.
inline void append_piece(std::string& out, const char* piece) {
  out.append(piece);
}
inline void append_piece(std::string& out, const std::string& piece) {
  out.append(piece);
}
template <std::integral T>
void append_piece(std::string& out, T value) {
  // A char is integral too, so 'a' comes out as 97 in ASCII.
  out.append(std::to_string(value));
}
}  // namespace detail

// Joins texts and decimal numbers into one message text.
template <class... Pieces>
std::string compose(const Pieces&... pieces) {
  std::string out;
  (detail::append_piece(out, pieces), ...);
  return out;
}

}  // namespace quillet::error
