#pragma once

#include <optional>
#include <string>

#include "dsl_export/selector.hpp"
#include "vorlane_desktop/dsl_export/archive_names.hpp"

namespace vorlane_desktop::dsl_export {

// What the conversion puts in place of one element, from the rules that
// match it, taken in this order: removal, formatting, blocks, table cells,
// links, media. `before` and `after` stand outside the element and stay
// when it is removed or replaced; the tags that wrap its content go with it.
struct ElementPlan {
  bool removed = false;
  std::optional<std::string> replacement;
  std::string before;
  // The opening tags of the wraps, the last wrap outermost, and their
  // closing tags, so that wraps of one element always nest.
  std::string opening;
  std::string closing;
  std::string after;

  // Puts `tag` and `parameter` around the element's content, outside the
  // wraps made before.
  void wrap(std::string_view tag, std::string_view parameter);
};

[[nodiscard]] ElementPlan plan_element(const ElementFacts& element, const ArchiveNames& names);

}  // namespace vorlane_desktop::dsl_export
