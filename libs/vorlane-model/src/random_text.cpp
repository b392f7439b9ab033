/*
 * Builds a string of random letters and digits, each drawn through libsodium without modulo bias;
 * the bound 62 (26 + 26 + 10) leaves out the alphabet's closing null.
 */
#include "vorlane_model/id/random_text.hpp"

#include <sodium.h>

#include "vorlane_model/crypto/sodium_ready.hpp"

namespace vorlane_model::id {

std::string random_letters_and_digits(std::size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  detail::ensure_sodium_ready();
  std::string out;
  out.reserve(count);
  while (out.size() < count) out.push_back(kAlphabet[randombytes_uniform(62)]);
  return out;
}

}  // namespace vorlane_model::id
