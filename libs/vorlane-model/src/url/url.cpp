/*
 * Parses URL text, optionally against a base URL, into a Url record and writes such records back
 * as text. parse() cleans the input and hands it to a Parser, whose run() calls step() for one
 * character at a time; step() runs the handler of the current state, which fills url_, picks the
 * next state and may move pointer_ back to have a character read again. Handlers share buffer_ for
 * text not yet assigned to a part. The scheme is settled before the other parts because special()
 * depends on it. A failing handler ends the parse with no result.
 */
#include "vorlane_model/url/url.hpp"

#include <array>

#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/host.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_model::url {
namespace {

// For these schemes a backslash counts as a slash, an empty host is refused outside the file
// states, and hosts are treated as domains.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

bool is_special_scheme(std::string_view scheme) {
  for (const auto s : kSpecialSchemes) {
    if (s == scheme) return true;
  }
  return false;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Escaped dots count as dots, so "%2e%2E" climbs a directory just as ".." does.
bool single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// With normalized set only "C:" passes; otherwise "C|" does too. Stored paths are tested in
// normalized form because finish_segment() rewrites the bar of a leading drive.
bool windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// The two characters must stand alone or be followed by a delimiter, so "C:/x" matches and "C:x"
// does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !windows_drive_letter(s.substr(0, 2), false)) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Leading and trailing C0 controls and blanks go; tabs and line breaks go
// everywhere; ill-formed UTF-8 becomes U+FFFD so that every later step
// works on scalar values.
std::string clean_input(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  const std::string_view trimmed = input.substr(begin, end - begin);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t c = text::next_code_point(trimmed, pos);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    text::append_utf8(out, c);
  }
  return out;
}

// Each state has a Parser method of the same name, and a new state needs its case in step().
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Characters are read as unsigned bytes from 0 to 255, so -1 cannot be mistaken for one.
constexpr int kEof = -1;

// The parser of the standard as a state machine over the cleaned input.
class Parser {
 public:
  // The base is held by pointer and not copied, so it must outlive the parser. It may be null.
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::optional<Url> run();

 private:
  int c() const { return pointer_ < static_cast<long>(in_.size()) ? char_at(pointer_) : kEof; }
  int char_at(long i) const { return static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]); }
  // The text after the current character, which is itself not included.
  std::string_view remaining() const {
    const auto from = static_cast<std::size_t>(pointer_ + 1);
    return from <= in_.size() ? std::string_view(in_).substr(from) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme); }
  // Depends on url_.scheme, so the answer is only meaningful once the scheme has been set.
  bool slashish(int ch) const { return ch == '/' || (special() && ch == '\\'); }

  bool scheme_start();
  bool scheme();
  bool no_scheme();
  void special_relative_or_authority();
  void path_or_authority();
  void relative();
  void relative_slash();
  void special_authority_slashes();
  void special_authority_ignore_slashes();
  bool authority();
  bool host();
  bool file();
  void file_slash();
  bool file_host();
  void path_start();
  void path();
  void opaque_path();
  void query();
  void fragment();

  bool step();
  void shorten_path();
  void finish_segment();

  std::string in_;
  const Url* base_;
  // run() moves this out on success, so a parser serves for one run.
  Url url_;
  State state_ = State::scheme_start;
  // Signed, because a handler may leave it at -1 for the increment in run() to bring it back to 0.
  long pointer_ = 0;
  // Handlers empty this before another state uses it, with one exception: file_host() leaves a
  // drive letter in it for path().
  std::string buffer_;
  bool at_sign_seen_ = false;
  // Set between '[' and ']', so that the colons of an IPv6 address are not taken for the start of
  // a port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

bool Parser::scheme_start() {
  if (c() != kEof && is_alpha(static_cast<char>(c()))) {
    buffer_.push_back(lower(static_cast<char>(c())));
    state_ = State::scheme;
    return true;
  }
  state_ = State::no_scheme;
  --pointer_;
  return true;
}

bool Parser::scheme() {
  const int ch = c();
  if (ch != kEof && (is_alpha(static_cast<char>(ch)) || is_digit(static_cast<char>(ch)) ||
                     ch == '+' || ch == '-' || ch == '.')) {
    buffer_.push_back(lower(static_cast<char>(ch)));
    return true;
  }
  if (ch != ':') {
    buffer_.clear();
    state_ = State::no_scheme;
    // What was read was no scheme after all, so the whole input is read again from index 0 after
    // the increment in run().
    pointer_ = -1;
    return true;
  }
  url_.scheme = std::move(buffer_);
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::file;
  } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
    state_ = State::special_relative_or_authority;
  } else if (special()) {
    state_ = State::special_authority_slashes;
  } else if (remaining().starts_with("/")) {
    state_ = State::path_or_authority;
    // Skips the slash just seen by remaining(), so that path_or_authority() starts on the
    // character after it.
    ++pointer_;
  } else {
    // With no slash after the colon, as in "mailto:a", the rest is one opaque string and not a
    // list of segments.
    url_.opaque_path = std::string();
    state_ = State::opaque_path;
  }
  return true;
}

bool Parser::no_scheme() {
  // A base with an opaque path has no directories to resolve against, so only a fragment can be
  // applied to it: "#b" on "mailto:a" gives "mailto:a#b".
  if (base_ == nullptr || (base_->opaque_path && c() != '#')) return false;
  if (base_->opaque_path && c() == '#') {
    url_.scheme = base_->scheme;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    url_.fragment = std::string();
    state_ = State::fragment;
    return true;
  }
  state_ = base_->scheme != "file" ? State::relative : State::file;
  --pointer_;
  return true;
}

// Reached when input and base share a special scheme. Without two slashes the rest is relative, so
// "https:c" against an https base resolves like "c".
void Parser::special_relative_or_authority() {
  if (c() == '/' && remaining().starts_with("/")) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
    return;
  }
  state_ = State::relative;
  --pointer_;
}

void Parser::path_or_authority() {
  if (c() == '/') {
    state_ = State::authority;
    return;
  }
  state_ = State::path;
  --pointer_;
}

void Parser::relative() {
  // Must come first, since the special() tests below look at this scheme.
  url_.scheme = base_->scheme;
  const int ch = c();
  if (ch == '/' || (special() && ch == '\\')) {
    state_ = State::relative_slash;
    return;
  }
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  // On empty input this copy stands, so the result is the base without its fragment. A '?' or '#'
  // in the input keeps the base path, and '?' starts a new query.
  url_.query = base_->query;
  if (ch == '?') {
    url_.query = std::string();
    state_ = State::query;
  } else if (ch == '#') {
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (ch != kEof) {
    url_.query.reset();
    // The last segment of the base gives way to the new one: "c" against /a/b gives /a/c.
    shorten_path();
    state_ = State::path;
    --pointer_;
  }
}

void Parser::relative_slash() {
  const int ch = c();
  if (special() && (ch == '/' || ch == '\\')) {
    state_ = State::special_authority_ignore_slashes;
    return;
  }
  if (ch == '/') {
    state_ = State::authority;
    return;
  }
  // A path starting with a slash keeps the credentials, host and port of the base, but neither its
  // path nor its query.
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  state_ = State::path;
  --pointer_;
}

void Parser::special_authority_slashes() {
  if (c() == '/' && remaining().starts_with("/")) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
    return;
  }
  state_ = State::special_authority_ignore_slashes;
  --pointer_;
}

void Parser::special_authority_ignore_slashes() {
  if (c() != '/' && c() != '\\') {
    state_ = State::authority;
    --pointer_;
  }
}

bool Parser::authority() {
  const int ch = c();
  if (ch == '@') {
    // An earlier '@' turned out to be part of the credentials, so it is put back in escaped form:
    // "a@b@h" gives the user name "a%40b" and the host h.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (const char b : buffer_) {
      // Only the first colon separates name from password; later ones are encoded into the
      // password.
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password : url_.username;
      percent_encode(target, std::string_view(&b, 1), EncodeSet::userinfo);
    }
    buffer_.clear();
    return true;
  }
  if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return false;
    pointer_ -= static_cast<long>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
    return true;
  }
  buffer_.push_back(static_cast<char>(ch));
  return true;
}

bool Parser::host() {
  const int ch = c();
  if (ch == ':' && !inside_brackets_) {
    if (buffer_.empty()) return false;
    auto host = parse_host(buffer_, !special());
    if (!host) return false;
    url_.host = std::move(*host);
    buffer_.clear();
    // The port: digits up to the end of the authority.
    std::string digits;
    // The port is read in this inner loop and not in a state of its own, so pointer_ moves here
    // without run().
    ++pointer_;
    for (; c() != kEof && is_digit(static_cast<char>(c())); ++pointer_) {
      digits.push_back(static_cast<char>(c()));
    }
    const int end = c();
    if (!(end == kEof || end == '/' || end == '?' || end == '#' || (special() && end == '\\'))) {
      return false;
    }
    // A colon with no digits, as in "h:/", is accepted and leaves the port unset.
    if (!digits.empty()) {
      unsigned long value = 0;
      for (const char d : digits) {
        value = value * 10 + static_cast<unsigned long>(d - '0');
        // Checking after every digit keeps the value from overflowing, however long the digits
        // run.
        if (value > 65535) return false;
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
    }
    state_ = State::path_start;
    --pointer_;
    return true;
  }
  if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
    --pointer_;
    if (special() && buffer_.empty()) return false;
    auto host = parse_host(buffer_, !special());
    if (!host) return false;
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::path_start;
    return true;
  }
  if (ch == '[') inside_brackets_ = true;
  if (ch == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(ch));
  return true;
}

bool Parser::file() {
  url_.scheme = "file";
  url_.host = std::string();
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    state_ = State::file_slash;
    return true;
  }
  if (base_ == nullptr || base_->scheme != "file") {
    state_ = State::path;
    --pointer_;
    return true;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (ch == '?') {
    url_.query = std::string();
    state_ = State::query;
  } else if (ch == '#') {
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (ch != kEof) {
    url_.query.reset();
    if (!starts_with_drive_letter(
            std::string_view(in_).substr(static_cast<std::size_t>(pointer_)))) {
      shorten_path();
    } else {
      // Input with its own drive letter replaces the base path entirely; other input replaces just
      // its last segment.
      url_.path.clear();
    }
    state_ = State::path;
    --pointer_;
  }
  return true;
}

void Parser::file_slash() {
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    state_ = State::file_host;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    const std::string_view rest = std::string_view(in_).substr(static_cast<std::size_t>(pointer_));
    if (!starts_with_drive_letter(rest) && !base_->path.empty() &&
        windows_drive_letter(base_->path[0], true)) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::path;
  --pointer_;
}

bool Parser::file_host() {
  const int ch = c();
  if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
    buffer_.push_back(static_cast<char>(ch));
    return true;
  }
  --pointer_;
  if (windows_drive_letter(buffer_, false)) {
    state_ = State::path;
    return true;
  }
  if (buffer_.empty()) {
    url_.host = std::string();
    state_ = State::path_start;
    return true;
  }
  auto host = parse_host(buffer_, false);
  if (!host) return false;
  // "localhost" is stored as an empty host, so both spellings of a local file give the same
  // record.
  url_.host = *host == "localhost" ? std::string() : std::move(*host);
  buffer_.clear();
  state_ = State::path_start;
  return true;
}

void Parser::path_start() {
  const int ch = c();
  if (special()) {
    state_ = State::path;
    if (ch != '/' && ch != '\\') --pointer_;
  } else if (ch == '?') {
    url_.query = std::string();
    state_ = State::query;
  } else if (ch == '#') {
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (ch != kEof) {
    state_ = State::path;
    if (ch != '/') --pointer_;
  }
}

void Parser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 && windows_drive_letter(url_.path[0], true)) {
    return;
  }
  if (!url_.path.empty()) url_.path.pop_back();
}

void Parser::finish_segment() {
  const int ch = c();
  const bool slash = slashish(ch);
  if (double_dot(buffer_)) {
    shorten_path();
    // A trailing ".." or "." leaves an empty segment for the final slash: /a/b/.. becomes /a/.
    // When a slash follows, the next segment supplies it.
    if (!slash) url_.path.emplace_back();
  } else if (single_dot(buffer_) && !slash) {
    url_.path.emplace_back();
  } else if (!single_dot(buffer_)) {
    if (url_.scheme == "file" && url_.path.empty() && windows_drive_letter(buffer_, false)) {
      buffer_[1] = ':';
    }
    url_.path.push_back(buffer_);
  }
  buffer_.clear();
  if (ch == '?') {
    url_.query = std::string();
    state_ = State::query;
  } else if (ch == '#') {
    url_.fragment = std::string();
    state_ = State::fragment;
  }
}

void Parser::path() {
  const int ch = c();
  if (ch == kEof || slashish(ch) || ch == '?' || ch == '#') {
    finish_segment();
    return;
  }
  const char b = static_cast<char>(ch);
  // Encoding leaves '%' and '.' alone, so finish_segment() can still recognise escaped dots in the
  // buffer.
  percent_encode(buffer_, std::string_view(&b, 1), EncodeSet::path);
}

void Parser::opaque_path() {
  const int ch = c();
  if (ch == '?') {
    url_.query = std::string();
    state_ = State::query;
  } else if (ch == '#') {
    url_.fragment = std::string();
    state_ = State::fragment;
  } else if (ch != kEof) {
    const char b = static_cast<char>(ch);
    percent_encode(*url_.opaque_path, std::string_view(&b, 1), EncodeSet::c0_control);
  }
}

void Parser::query() {
  const int ch = c();
  if (ch == '#' || ch == kEof) {
    // The query is gathered raw and encoded in one go at its end. Special schemes also encode the
    // apostrophe, so "it's" becomes "it%27s".
    percent_encode(*url_.query, buffer_, special() ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (ch == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    }
    return;
  }
  buffer_.push_back(static_cast<char>(ch));
}

void Parser::fragment() {
  // No character ends a fragment; a further '#' is simply part of it.
  if (c() == kEof) return;
  const char b = static_cast<char>(c());
  percent_encode(*url_.fragment, std::string_view(&b, 1), EncodeSet::fragment);
}

bool Parser::step() {
  switch (state_) {
    case State::scheme_start:
      return scheme_start();
    case State::scheme:
      return scheme();
    case State::no_scheme:
      return no_scheme();
    case State::special_relative_or_authority:
      special_relative_or_authority();
      return true;
    case State::path_or_authority:
      path_or_authority();
      return true;
    case State::relative:
      relative();
      return true;
    case State::relative_slash:
      relative_slash();
      return true;
    case State::special_authority_slashes:
      special_authority_slashes();
      return true;
    case State::special_authority_ignore_slashes:
      special_authority_ignore_slashes();
      return true;
    case State::authority:
      return authority();
    case State::host:
      return host();
    case State::file:
      return file();
    case State::file_slash:
      file_slash();
      return true;
    case State::file_host:
      return file_host();
    case State::path_start:
      path_start();
      return true;
    case State::path:
      path();
      return true;
    case State::opaque_path:
      opaque_path();
      return true;
    case State::query:
      query();
      return true;
    case State::fragment:
      fragment();
      return true;
  }
  return false;
}

std::optional<Url> Parser::run() {
  // Every state either consumes the current character or steps back to
  // re-read it in another state, so the walk ends after at most a few
  // passes over the input.
  for (;; ++pointer_) {
    if (!step()) return std::nullopt;
    // Tested after the step, so the state reached at the end of input gets to handle kEof before
    // the walk stops. A handler that steps back there earns the next state a turn too. Handlers
    // thus never see pointer_ beyond the input size.
    if (pointer_ >= static_cast<long>(in_.size())) break;
  }
  return std::move(url_);
}

}  // namespace

bool Url::special() const {
  return is_special_scheme(scheme);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // A password without a user name is still written, as ":pw@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out.push_back('@');
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path starting with an empty segment would begin with "//" and be read back
    // as a host. The segments "" and "a" are therefore written as "x:/.//a".
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  Parser parser(clean_input(input), base);
  return parser.run();
}

}  // namespace vorlane_model::url
