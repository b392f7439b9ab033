#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

// What vorlane-sign does, one function per command; `run` reads a command
// line into one of them.
namespace vorlane_sign {

// A new key pair: `<stem>.key` (mode 0600) and `<stem>.pub`.
[[nodiscard]] vorlane_model::error::Result<void> keygen(const std::filesystem::path& stem);

struct TrustRequest {
  std::filesystem::path root_key;  // the root's secret key file
  std::uint64_t revision = 0;
  // Key id and public key file of each key the document lists.
  std::vector<std::pair<std::string, std::filesystem::path>> release_keys;
  std::vector<std::pair<std::string, std::filesystem::path>> validation_keys;
  std::vector<std::string> revoked_keys;
  std::vector<std::string> revoked_artifacts;
  std::filesystem::path document;  // written, with `<document>.sig` beside it
};

// A trust document signed by the root key: the compact JSON at `document`
// and the Base64 of its 64-byte root signature, one line, at
// `<document>.sig`. It is applied to a fresh store of the root key before
// anything is written, so the store's refusals (stale revision, bad key or
// hash) come back here and nothing is written.
[[nodiscard]] vorlane_model::error::Result<void> trust(const TrustRequest& request);

struct PackRequest {
  std::filesystem::path key;  // the release key's secret file
  std::string key_id;
  std::filesystem::path manifest;  // module.json; its `files` are replaced
  std::filesystem::path payload;   // the folder whose files become payload/...
  std::filesystem::path out;
};

// A signed `.vlmod` from a manifest and a payload folder.
[[nodiscard]] vorlane_model::error::Result<void> pack(const PackRequest& request);

enum class SignedKind { catalog, core };

struct SignRequest {
  SignedKind kind = SignedKind::catalog;
  std::filesystem::path key;
  std::string key_id;
  std::filesystem::path file;  // signed as it is; `<file>.sig` is written
};

// The detached signature of a module catalog (catalog tag) or a Core release
// descriptor (Core tag). The file must be strict JSON within its size limit
// (a catalog must read as a catalog), so what is signed is what readers take.
[[nodiscard]] vorlane_model::error::Result<void> sign(const SignRequest& request);

struct MinisignRequest {
  std::filesystem::path key;  // an unencrypted minisign secret key (minisign -G -W)
  // The signed comment; by default minisign's own: the time, the file's name
  // and "hashed".
  std::optional<std::string> trusted_comment;
  std::filesystem::path file;  // an artefact of at most kMaxArtifactBytes
};

inline constexpr std::uint64_t kMaxArtifactBytes = std::uint64_t{1} << 31;

// The minisign signature (prehashed form) of a release artefact at
// `<file>.minisig`, the form `minisign -V` checks and the updater reads; the
// endpoint document carries its Base64.
[[nodiscard]] vorlane_model::error::Result<void> minisign(const MinisignRequest& request);

// `<file>` followed by ".sig".
[[nodiscard]] std::filesystem::path signature_path(const std::filesystem::path& file);

// Reads `arguments` (without the program name) and runs the command.
// Malformed command lines fail with sign_usage.
[[nodiscard]] vorlane_model::error::Result<void> run(const std::vector<std::string>& arguments);

// The text `--help` and a usage error print.
[[nodiscard]] std::string usage();

}  // namespace vorlane_sign
