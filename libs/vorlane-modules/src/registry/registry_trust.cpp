/*
 * Signed trust documents are kept as raw bytes with their signature, one row per revision, and
 * read back in ascending revision order. Saving parses the bytes only to learn the revision that
 * keys the row; the bytes themselves are stored as they came, never re-encoded. A list is saved in
 * one transaction, so either each of its documents is handled or the table stays as it was.
 */
#include "statements.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/registry/registry.hpp"

namespace vorlane_modules::registry {

using vorlane_model::error::Result;

namespace {

// The one field of a trust document that the registry keys it by. The trust
// store judged the whole document before handing it over.
struct TrustRevision {
  std::uint64_t revision = 0;
};

}  // namespace

}  // namespace vorlane_modules::registry

template <>
struct vorlane_model::json::Codec<vorlane_modules::registry::TrustRevision> {
  static JsonResult<vorlane_modules::registry::TrustRevision> read(const Node& node) {
    static constexpr std::string_view kFields[] = {"revision"};
    auto fields = StructReader::open(node, "TrustDocument", kFields);
    if (!fields) return std::unexpected(fields.error());
    vorlane_modules::registry::TrustRevision document;
    if (auto read = fields->required("revision", document.revision); !read)
      return std::unexpected(read.error());
    return document;
  }
};

namespace vorlane_modules::registry {

Result<std::vector<SignedTrustDocument>> Registry::trust_documents() {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           detail::bound(connection_,
                                         "SELECT bytes,signature FROM module_trust_documents "
                                         "ORDER BY revision"));
  std::vector<SignedTrustDocument> documents;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
    if (!row) return documents;
    auto signature = query.blob(1);
    // SQLite keeps a column's memory only until the next step, so the signature is copied into a
    // vector of its own before the loop moves on.
    const auto* first = reinterpret_cast<const std::uint8_t*>(signature.data());
    documents.push_back({detail::column_bytes(query, 0),
                         std::vector<std::uint8_t>(first, first + signature.size())});
  }
}

// A revision already stored keeps its first bytes and signature: the insert then does nothing and
// still succeeds, so saving the same list twice is harmless.
Result<void> Registry::store_trust(const SignedTrustDocument& document) {
  VORLANE_ASSIGN_OR_RETURN(auto read, detail::parse_stored<TrustRevision>(document.bytes));
  // SQLite integers are signed while the revision is unsigned 64-bit, so the conversion can fail;
  // it runs before the insert is prepared.
  VORLANE_ASSIGN_OR_RETURN(auto revision, to_sqlite_integer(read.revision));
  VORLANE_ASSIGN_OR_RETURN(auto insert,
                           detail::bound(connection_,
                                         "INSERT INTO module_trust_documents VALUES(?1,?2,?3) "
                                         "ON CONFLICT(revision) DO NOTHING",
                                         revision));
  VORLANE_TRY(detail::bind_bytes(insert, 2, document.bytes.data(), document.bytes.size()));
  VORLANE_TRY(detail::bind_bytes(insert, 3, document.signature.data(), document.signature.size()));
  return app(insert.run());
}

Result<void> Registry::save_trust(const std::vector<SignedTrustDocument>& documents) {
  return detail::in_transaction(connection_, [&]() -> Result<void> {
    // A failure here leaves the body at once, which also undoes the documents inserted earlier in
    // the list.
    for (const auto& document : documents) VORLANE_TRY(store_trust(document));
    return {};
  });
}

}  // namespace vorlane_modules::registry
