/*
 * Runs an FTS5 tokenizer outside a query, so that text can be split just as the full-text index
 * would split it. Tokenizer::find looks the module up by name, creates an instance with the given
 * arguments and keeps the functions needed to use and delete it. tokenize walks a text and passes
 * each token to a callback through on_token, and yields_token builds on it to stop at the first
 * token.
 */
#include "vorlane_storage/sqlite/tokenizer.hpp"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "fts5_api.hpp"

namespace vorlane_storage::sqlite {

namespace {

// Carries the callback through the C interface and remembers whether the callback, not the
// tokenizer, ended the walk.
struct TokenSink {
  const std::function<bool(std::string_view)>* token;
  bool stopped = false;
};

// The token view is valid only during the callback, which returns true to continue and false to
// stop.
int on_token(void* context, int /*flags*/, const char* text, int size, int /*start*/, int /*end*/) {
  auto* sink = static_cast<TokenSink*>(context);
  if ((*sink->token)(std::string_view(text, static_cast<std::size_t>(size)))) return SQLITE_OK;
  sink->stopped = true;
  return SQLITE_DONE;  // any code but OK ends the walk
}

}  // namespace

DbResult<Tokenizer> Tokenizer::find(Connection& connection, std::string_view name,
                                    const std::vector<std::string>& arguments) {
  auto api = detail::full_text_api(connection);
  if (!api) return std::unexpected(std::move(api.error()));
  const std::string module(name);
  void* user_data = nullptr;
  fts5_tokenizer methods{};
  int rc = (*api)->xFindTokenizer(*api, module.c_str(), &user_data, &methods);
  if (rc != SQLITE_OK) return sql_fail(rc, "no tokenizer " + module);
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  // These pointers borrow from arguments, which outlives the xCreate call that reads them.
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  ::Fts5Tokenizer* instance = nullptr;
  rc = methods.xCreate(user_data, argv.data(), static_cast<int>(argv.size()), &instance);
  if (rc != SQLITE_OK) return sql_fail(rc, "tokenizer arguments refused");
  return Tokenizer(methods, instance);
}

Tokenizer::Tokenizer(const fts5_tokenizer& methods, ::Fts5Tokenizer* instance)
    : delete_(methods.xDelete), tokenize_(methods.xTokenize), instance_(instance) {}

// Only the instance is cleared in the source; a null instance is what tells the destructor to
// delete nothing.
Tokenizer::Tokenizer(Tokenizer&& other) noexcept
    : delete_(other.delete_),
      tokenize_(other.tokenize_),
      instance_(std::exchange(other.instance_, nullptr)) {}

Tokenizer& Tokenizer::operator=(Tokenizer&& other) noexcept {
  if (this != &other) {
    // The old instance must go through its own module's delete function, so this comes before
    // delete_ is replaced.
    if (instance_ != nullptr) delete_(instance_);
    delete_ = other.delete_;
    tokenize_ = other.tokenize_;
    instance_ = std::exchange(other.instance_, nullptr);
  }
  return *this;
}

Tokenizer::~Tokenizer() {
  if (instance_ != nullptr) delete_(instance_);
}

DbResult<void> Tokenizer::tokenize(std::string_view text,
                                   const std::function<bool(std::string_view)>& token) const {
  // The tokenizer takes an int length, and a larger size would be cut by the cast.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return sql_fail(SQLITE_TOOBIG);
  TokenSink sink{&token};
  const int rc = tokenize_(instance_, &sink, FTS5_TOKENIZE_QUERY, text.data(),
                           static_cast<int>(text.size()), on_token);
  // A stop asked for by the callback also arrives as a code other than OK, but it counts as
  // success.
  if (rc != SQLITE_OK && !sink.stopped) return sql_fail(rc, "tokenizer failed");
  return {};
}

DbResult<bool> Tokenizer::yields_token(std::string_view text) const {
  bool found = false;
  auto walked = tokenize(text, [&](std::string_view) {
    found = true;
    return false;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return found;
}

}  // namespace vorlane_storage::sqlite
