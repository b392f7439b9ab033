#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "vorlane_model/article/link_candidate.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::article {

// At most this many candidates travel in an ambiguous resolution.
inline constexpr std::size_t kMaxLinkCandidates = 50;

// The answer to a followed link.
struct LinkResolution {
  // Exactly one article matches.
  struct Resolved {
    entry::EntryRef entry;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  // More than one matches; `truncated` when more than the candidates kept.
  struct Ambiguous {
    std::vector<LinkCandidate> candidates;
    bool truncated = false;
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  // Nothing matches the link's target text.
  struct Missing {
    std::string target;
    friend bool operator==(const Missing&, const Missing&) = default;
  };
  // An "http" or "https" address outside the library.
  struct External {
    std::string url;
    friend bool operator==(const External&, const External&) = default;
  };

  std::variant<Resolved, Ambiguous, Missing, External> outcome;

  // Keeps the first kMaxLinkCandidates matches and marks the rest as cut off.
  [[nodiscard]] static LinkResolution ambiguous(std::vector<LinkCandidate> matches);

  friend bool operator==(const LinkResolution&, const LinkResolution&) = default;
};

}  // namespace vorlane_model::article

namespace vorlane_model::json {

// One object: "status" ("resolved", "ambiguous", "missing", "external")
// first, then the case's own keys in order.
template <>
struct Codec<article::LinkResolution> {
  static void write(JsonWriter& out, const article::LinkResolution& value);
};

}  // namespace vorlane_model::json
