#pragma once

#include <span>
#include <string_view>

namespace vorlane_model::json {

struct KeptMember;

// What a reader will look at of one JSON value, so that parsing can leave
// the rest out of the tree: a value that a record never reads is still
// parsed (its syntax, its nesting depth) but costs no memory, however large
// the text made it. A null shape pointer keeps the value whole.
//
// An object at this shape keeps only `members` (each with its own shape);
// an array keeps its first elements at `positions` and the others at
// `elements`, or, with `drop_elements`, none of the others (so the array
// comes out shorter). Scalars are kept as they are. A value left out leaves no trace: a reader sees
// neither the key nor a repeat of it. A container emptied this way still reads as a map or a
// sequence, so a reader that refuses its kind refuses it the same way.
struct KeptShape {
  std::span<const KeptMember> members;
  std::span<const KeptShape* const> positions;
  const KeptShape* elements = nullptr;
  bool drop_elements = false;
};

struct KeptMember {
  std::string_view key;
  const KeptShape* shape = nullptr;
};

// Keeps nothing of a container: no member, no element.
inline constexpr KeptShape kKeepNothing{{}, {}, nullptr, true};

}  // namespace vorlane_model::json
