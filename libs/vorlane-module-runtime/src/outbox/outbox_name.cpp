/*
 * Accepts only short names made of ASCII letters, digits, dot, underscore and hyphen, so a name
 * cannot contain a slash and lead out of its folder.
 */
#include "vorlane_module_runtime/outbox/outbox_name.hpp"

#include <algorithm>

namespace vorlane_module_runtime::outbox {

bool is_outbox_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxOutboxNameBytes) return false;
  if (name == "." || name == "..") return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace vorlane_module_runtime::outbox
