#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "quillet/mdx/mdx_file.hpp"
#include "vorlane_mdx_import/import_context.hpp"

namespace vorlane_mdx_import {

// Records of this size or less are read in the first pass to find the
// "@@@LINK=" ones; a link record is its marker and one key.
inline constexpr std::uint64_t kMaxLinkRecordBytes = 4096;
// Links that lead to links are followed this far.
inline constexpr int kMaxLinkHops = 8;

// The "@@@LINK=" records of a dictionary, resolved to the articles they
// name: each link's key becomes an alternate headword of every article its
// target finds (the keys equal byte for byte, else the first one equal once
// normalised as the reader's lookup does), through chains of links.
// Unresolvable links are warnings.
class LinkTable {
 public:
  [[nodiscard]] static vorlane_model::error::Result<LinkTable> build(
      const quillet::mdx::MdxFile& mdx, ImportContext& context);

  [[nodiscard]] bool is_link(std::uint64_t ordinal) const { return targets_.contains(ordinal); }
  // The alternate headwords of the article at `ordinal`, in link order.
  [[nodiscard]] const std::vector<std::string>& aliases(std::uint64_t ordinal) const;

 private:
  struct Link {
    std::string key;
    std::string target;
  };

  [[nodiscard]] vorlane_model::error::Result<void> resolve(const quillet::mdx::MdxFile& mdx,
                                                           std::uint64_t ordinal,
                                                           ImportContext& context);
  [[nodiscard]] vorlane_model::error::Result<std::vector<std::uint64_t>> articles_named(
      const quillet::mdx::MdxFile& mdx, const std::string& target, ImportContext& context) const;

  std::unordered_map<std::uint64_t, Link> targets_;
  std::vector<std::uint64_t> order_;
  std::unordered_map<std::uint64_t, std::vector<std::string>> aliases_;
};

}  // namespace vorlane_mdx_import
