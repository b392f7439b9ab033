/*
 * Reduces a search request to a SHA-256 hex digest, so that two requests can be compared by one
 * short string. The fields are first brought to a common form and serialised into one buffer,
 * which is both the digest's input and the key of a small per-thread cache.
 */
#include "vorlane_search/cursor/query_hash.hpp"

#include <algorithm>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_search/morphology/data_tag.hpp"

namespace vorlane_search::cursor {

using vorlane_model::search::SearchMode;

// Clamps to 1 through 100: 0 gives 1, 20 stays 20, 250 gives 100. Limits of 100 and 250 therefore
// hash alike.
std::uint32_t page_size(std::uint32_t limit) {
  return limit == 0 ? 1 : std::min<std::uint32_t>(limit, 100);
}

std::string query_hash(const vorlane_model::search::SearchRequest& request,
                       bool morphology_pending) {
  namespace json = vorlane_model::json;
  // Outside combined mode the assistance flags are ignored and cannot change the hash.
  const bool combined = request.mode == SearchMode::combined;
  const bool morphology = combined && request.search_assist.morphology;
  const bool typo = combined && request.search_assist.typo_suggestions;

  // What the digest reads: the identity, then the assistance parts.
  std::string input;
  input.reserve(192 + request.query.size());
  json::JsonWriter out(input);
  out.begin_array();
  out.string(vorlane_model::entry::normalize_text(request.query));
  out.string(json::enum_name(request.mode));
  json::write_json(out, request.scope);
  out.integer(page_size(request.limit));
  out.boolean(request.group_headwords);
  json::write_json(out, request.headword_group);
  out.end_array();

  if (morphology || typo) {
    json::JsonWriter writer(input);
    writer.begin_array();
    writer.string("search-assist-v1");
    writer.begin_object();
    writer.key("morphology");
    writer.boolean(morphology);
    writer.key("typo_suggestions");
    writer.boolean(typo);
    writer.end_object();
    writer.end_array();
  }
  if (morphology) {
    input += morphology::morphology_data_tag();
    // The string counts its length, so the zero byte is hashed too. The hash differs between
    // pending and loaded morphology.
    input.push_back(morphology_pending ? '\x01' : '\x00');
  }

  // A page and the pages after it hash the same request again; the last
  // answer of each thread is kept, which spares the digest on a repeat.
  thread_local std::string last_input;
  thread_local std::string last_hash;
  // The whole input is compared; an empty hash means nothing is cached yet.
  if (!last_hash.empty() && input == last_input) return last_hash;
  vorlane_model::crypto::Sha256 digest;
  digest.update(input);
  std::string hash = digest.finish_hex();
  last_input = input;
  last_hash = hash;
  return hash;
}

}  // namespace vorlane_search::cursor
