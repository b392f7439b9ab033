/*
 * Zeroes a string's whole capacity, not only its length, then empties it.
 */
#include <string.h>

#include "vorlane_model/text/wipe.hpp"

namespace vorlane_model::text {

void wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

}  // namespace vorlane_model::text
