/*
 * Accepts identifiers of 1 to 128 bytes made of ASCII letters, digits, '-' and '_', and refuses
 * all others.
 */
#include "vorlane_storage/identifier.hpp"

namespace vorlane_storage {

vorlane_model::error::Result<void> validate_identifier(std::string_view text) {
  // Explicit ranges, because the answer of isalnum depends on the locale.
  auto acceptable = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  bool ok = !text.empty() && text.size() <= 128;
  for (std::size_t i = 0; ok && i < text.size(); ++i) ok = acceptable(text[i]);
  if (!ok) return vorlane_model::error::fail("invalid_identifier", kInvalidIdentifierMessage);
  return {};
}

}  // namespace vorlane_storage
