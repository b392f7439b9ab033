/*
 * Finds the articles that @@@LINK records lead to and the extra keys they get that way. A first
 * pass gathers the link records in file order; a second follows each by key lookup, through
 * further links if need be, and adds its key to the articles reached. The second pass needs the
 * first complete, since a record missing from the gathered targets counts as an article.
 */
#include "vorlane_mdx_import/link_table.hpp"

#include <algorithm>
#include <set>

#include "quillet/core/iter.hpp"
#include "vorlane_mdx_import/card_text.hpp"
#include "vorlane_mdx_import/link_record.hpp"
#include "vorlane_mdx_import/mdx_error.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_mdx_import {

using vorlane_model::error::Result;

namespace {

constexpr const char* kUnresolved = "Ссылка @@@LINK ведёт на отсутствующую статью";

}  // namespace

Result<LinkTable> LinkTable::build(const quillet::mdx::MdxFile& mdx, ImportContext& context) {
  LinkTable table;
  quillet::core::iter::RecordIter records(mdx.file());
  while (auto record = records.next()) {
    if (!*record) return std::unexpected(mdx_error(record->error(), context.source_name()));
    VORLANE_TRY(context.output().check_cancel());
    const auto& descriptor = **record;
    // Checked on the offsets alone, so an oversized record is passed over without being read.
    if (descriptor.end - descriptor.start > kMaxLinkRecordBytes) continue;
    // Read without the warnings of `read_card`: the article pass gives them.
    auto entry = mdx.read_entry(descriptor);
    // Text that does not decode costs this one record; other read errors end the build.
    if (!entry && entry.error().kind == quillet::error::Kind::InvalidText) continue;
    if (!entry) return std::unexpected(mdx_error(entry.error(), context.source_name()));
    auto target = link_target(entry->text);
    if (!target) continue;
    table.targets_.emplace(descriptor.ordinal, Link{without_nuls(descriptor.key), *target});
    table.order_.push_back(descriptor.ordinal);
  }
  for (const std::uint64_t ordinal : table.order_)
    VORLANE_TRY(table.resolve(mdx, ordinal, context));
  return table;
}

const std::vector<std::string>& LinkTable::aliases(std::uint64_t ordinal) const {
  // Static because a reference is returned: an ordinal without aliases needs an empty list that
  // outlives the call.
  static const std::vector<std::string> kNone;
  const auto found = aliases_.find(ordinal);
  return found == aliases_.end() ? kNone : found->second;
}

Result<std::vector<std::uint64_t>> LinkTable::articles_named(const quillet::mdx::MdxFile& mdx,
                                                             const std::string& target,
                                                             ImportContext& context) const {
  std::vector<std::uint64_t> found;
  if (target.empty()) return found;
  auto matches = mdx.file().locate_keys(target);
  if (!matches) return std::unexpected(mdx_error(matches.error(), context.source_name()));
  if (!*matches) return found;
  // An exact match gives the ordinals of all its homonyms, a match by normalized key just the
  // first of its range.
  if (const auto* exact = std::get_if<quillet::lookup::RawExact>(&**matches)) {
    found.assign(exact->ordinals.begin(), exact->ordinals.end());
  } else {
    const auto& normalized = std::get<quillet::lookup::Normalized>(**matches);
    found.push_back(normalized.locator->order[normalized.lo]);
  }
  return found;
}

Result<void> LinkTable::resolve(const quillet::mdx::MdxFile& mdx, std::uint64_t ordinal,
                                ImportContext& context) {
  const Link& link = targets_.at(ordinal);
  // A breadth-first walk with one round of lookups per hop. If a links to b and b to article c,
  // hop 0 finds b and hop 1 finds c, which gets the alias a; b is added to c by its own call.
  std::vector<std::uint64_t> pending{ordinal};
  std::set<std::uint64_t> seen{ordinal};
  bool resolved = false;
  for (int hop = 0; hop < kMaxLinkHops && !pending.empty(); ++hop) {
    std::vector<std::uint64_t> next;
    for (const std::uint64_t from : pending) {
      VORLANE_ASSIGN_OR_RETURN(auto named, articles_named(mdx, targets_.at(from).target, context));
      for (const std::uint64_t to : named) {
        // Breaks cycles: if a and b link to each other, hop 1 meets a again, nothing stays pending
        // and the link ends unresolved.
        if (!seen.insert(to).second) continue;
        if (targets_.contains(to)) {
          next.push_back(to);
          continue;
        }
        resolved = true;
        auto& list = aliases_[to];
        // Several link records may share a key, which is listed once per article.
        if (std::find(list.begin(), list.end(), link.key) == list.end()) list.push_back(link.key);
      }
    }
    pending = std::move(next);
  }
  if (resolved) return {};
  return context.warn("mdx_link_unresolved", kUnresolved, ordinal + 1);
}

}  // namespace vorlane_mdx_import
