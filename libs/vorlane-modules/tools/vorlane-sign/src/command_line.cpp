#include <charconv>
#include <map>
#include <set>

#include "vorlane_model/error/try.hpp"
#include "vorlane_sign/commands.hpp"
#include "vorlane_sign/trust_folder.hpp"

namespace vorlane_sign {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

using KeyFiles = std::vector<std::pair<std::string, std::filesystem::path>>;

AppError usage_error(const std::string& what) {
  return AppError("sign_usage", what + "\n" + usage());
}

// "--name value" pairs, any number of each, and the words between them.
struct CommandLine {
  std::multimap<std::string, std::string> options;
  std::vector<std::string> words;

  [[nodiscard]] std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> values;
    for (auto [at, end] = options.equal_range(name); at != end; ++at) values.push_back(at->second);
    return values;
  }
  [[nodiscard]] Result<std::string> one(const std::string& name) const {
    if (options.count(name) != 1) return fail(usage_error("--" + name + " is needed once"));
    return options.find(name)->second;
  }
};

Result<CommandLine> read_line(const std::vector<std::string>& arguments, std::size_t words,
                              const std::set<std::string>& names) {
  CommandLine line;
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const auto& argument = arguments[at];
    if (!argument.starts_with("--")) {
      line.words.push_back(argument);
      continue;
    }
    const std::string name = argument.substr(2);
    if (!names.contains(name)) return fail(usage_error("unknown option " + argument));
    if (++at == arguments.size()) return fail(usage_error(argument + " needs a value"));
    line.options.emplace(name, arguments[at]);
  }
  if (line.words.size() != words) {
    return fail(usage_error(arguments[0] + " takes " + std::to_string(words) + " file name(s)"));
  }
  return line;
}

Result<KeyFiles> key_files(const std::vector<std::string>& values) {
  KeyFiles keys;
  for (const auto& value : values) {
    const auto equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
      return fail(usage_error("a key is given as <key id>=<public key file>: " + value));
    }
    keys.emplace_back(value.substr(0, equals), value.substr(equals + 1));
  }
  return keys;
}

Result<std::uint64_t> revision_of(const std::string& text) {
  std::uint64_t revision = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), revision);
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail(usage_error("--revision takes a whole number: " + text));
  }
  return revision;
}

Result<void> run_trust(const std::vector<std::string>& arguments) {
  VORLANE_ASSIGN_OR_RETURN(auto line, read_line(arguments, 1,
                                                {"root-key", "revision", "release", "validation",
                                                 "revoke-key", "revoke-artifact"}));
  TrustRequest request;
  VORLANE_ASSIGN_OR_RETURN(auto root_key, line.one("root-key"));
  VORLANE_ASSIGN_OR_RETURN(auto revision, line.one("revision"));
  request.root_key = root_key;
  VORLANE_ASSIGN_OR_RETURN(request.revision, revision_of(revision));
  VORLANE_ASSIGN_OR_RETURN(request.release_keys, key_files(line.all("release")));
  VORLANE_ASSIGN_OR_RETURN(request.validation_keys, key_files(line.all("validation")));
  request.revoked_keys = line.all("revoke-key");
  request.revoked_artifacts = line.all("revoke-artifact");
  request.document = line.words[0];
  return trust(request);
}

Result<void> run_pack(const std::vector<std::string>& arguments) {
  VORLANE_ASSIGN_OR_RETURN(auto line,
                           read_line(arguments, 1, {"key", "key-id", "manifest", "payload"}));
  VORLANE_ASSIGN_OR_RETURN(auto key, line.one("key"));
  VORLANE_ASSIGN_OR_RETURN(auto key_id, line.one("key-id"));
  VORLANE_ASSIGN_OR_RETURN(auto manifest, line.one("manifest"));
  VORLANE_ASSIGN_OR_RETURN(auto payload, line.one("payload"));
  return pack({key, key_id, manifest, payload, line.words[0]});
}

Result<void> run_sign(const std::vector<std::string>& arguments) {
  VORLANE_ASSIGN_OR_RETURN(auto line, read_line(arguments, 1, {"kind", "key", "key-id"}));
  VORLANE_ASSIGN_OR_RETURN(auto kind, line.one("kind"));
  if (kind != "catalog" && kind != "core") {
    return fail(usage_error("--kind is catalog or core, not " + kind));
  }
  VORLANE_ASSIGN_OR_RETURN(auto key, line.one("key"));
  VORLANE_ASSIGN_OR_RETURN(auto key_id, line.one("key-id"));
  return sign(
      {kind == "catalog" ? SignedKind::catalog : SignedKind::core, key, key_id, line.words[0]});
}

Result<void> run_minisign(const std::vector<std::string>& arguments) {
  VORLANE_ASSIGN_OR_RETURN(auto line, read_line(arguments, 1, {"key", "trusted-comment"}));
  VORLANE_ASSIGN_OR_RETURN(auto key, line.one("key"));
  MinisignRequest request{key, std::nullopt, line.words[0]};
  const auto comments = line.all("trusted-comment");
  if (comments.size() > 1) return fail(usage_error("--trusted-comment is given at most once"));
  if (!comments.empty()) request.trusted_comment = comments[0];
  return minisign(request);
}

}  // namespace

std::string usage() {
  return "usage: vorlane-sign keygen <stem>\n"
         "       vorlane-sign trust --root-key <root.key> --revision <n>\n"
         "                    [--release <id>=<key.pub>]... [--validation <id>=<key.pub>]...\n"
         "                    [--revoke-key <id>]... [--revoke-artifact <sha256>]... <document>\n"
         "       vorlane-sign pack --key <release.key> --key-id <id> --manifest <module.json>\n"
         "                    --payload <folder> <out.vlmod>\n"
         "       vorlane-sign sign --kind catalog|core --key <release.key> --key-id <id> <file>\n"
         "       vorlane-sign minisign --key <minisign.key> [--trusted-comment <text>] <file>\n"
         "       vorlane-sign init-trust <trust folder> <header>\n";
}

Result<void> run(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return fail(usage_error("no command given"));
  const auto& command = arguments[0];
  if (command == "keygen") {
    VORLANE_ASSIGN_OR_RETURN(auto line, read_line(arguments, 1, {}));
    return keygen(line.words[0]);
  }
  if (command == "trust") return run_trust(arguments);
  if (command == "pack") return run_pack(arguments);
  if (command == "sign") return run_sign(arguments);
  if (command == "minisign") return run_minisign(arguments);
  if (command == "init-trust") {
    VORLANE_ASSIGN_OR_RETURN(auto line, read_line(arguments, 2, {}));
    return init_trust(line.words[0], line.words[1]);
  }
  return fail(usage_error("unknown command " + command));
}

}  // namespace vorlane_sign
