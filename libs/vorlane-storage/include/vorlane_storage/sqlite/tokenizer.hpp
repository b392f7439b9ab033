#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_storage/sqlite/connection.hpp"

struct Fts5Tokenizer;
struct fts5_tokenizer;

namespace vorlane_storage::sqlite {

// One instance of a tokenizer of the connection's full-text module (FTS5),
// such as "unicode61" with the arguments a table names, so that callers can
// tell exactly which tokens a text gives that table: no second table of
// character classes to drift from SQLite's own. It must not outlive the
// connection it was found on; like the connection it has one user at a time.
class Tokenizer {
 public:
  // An unknown tokenizer or arguments it refuses fail with SQLite's code.
  [[nodiscard]] static DbResult<Tokenizer> find(Connection& connection, std::string_view name,
                                                const std::vector<std::string>& arguments = {});

  Tokenizer(Tokenizer&& other) noexcept;
  Tokenizer& operator=(Tokenizer&& other) noexcept;
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  ~Tokenizer();

  // Calls `token` with each token of `text`, tokenized as a query would be;
  // a false answer stops early.
  [[nodiscard]] DbResult<void> tokenize(std::string_view text,
                                        const std::function<bool(std::string_view)>& token) const;
  // Whether `text` gives at least one token.
  [[nodiscard]] DbResult<bool> yields_token(std::string_view text) const;

 private:
  Tokenizer(const fts5_tokenizer& methods, ::Fts5Tokenizer* instance);
  // A copy of the module's method table (SQLite keeps the original alive for
  // the connection's lifetime) and the instance those methods work on.
  void (*delete_)(::Fts5Tokenizer*) = nullptr;
  int (*tokenize_)(::Fts5Tokenizer*, void*, int, const char*, int,
                   int (*)(void*, int, const char*, int, int, int)) = nullptr;
  ::Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace vorlane_storage::sqlite
