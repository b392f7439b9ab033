/*
 * Holds the updater's own signing code and the minisign program against each other, in both
 * directions. TheirFiles makes a key pair and an artifact with the real program; one test verifies
 * its signatures here, another has it verify signatures made here. The remaining tests use keys
 * generated in place to check that a changed part, a malformed file or an oversized file is
 * refused. A signature covers the file's hash, and a global signature covers the trusted comment
 * as well.
 */
#include <gtest/gtest.h>

#include "release_archive.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_sign.hpp"
#include "vorlane_updater/minisign_signature.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_updater::minisign {
namespace {

using testing::read_text;
using testing::run_shell;
using testing::write_text;

// 1 MiB, well above the 200,007 bytes of the artifact, so the limit plays no part where this is
// used.
constexpr std::uint64_t kLimit = 1 << 20;
const std::string kMinisign = VORLANE_MINISIGN_PROGRAM;

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// A key pair and a signed file made by Debian's minisign.
struct TheirFiles {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of declaration.
  vorlane_testing::TestFolder folder;
  std::filesystem::path pub = folder / "key.pub";
  std::filesystem::path key = folder / "key.sec";
  std::filesystem::path file = folder / "artifact.tar.gz";
  // The name minisign itself uses, the signed file's name with .minisig added. Neither command
  // below passes it, so another name would not be found.
  std::filesystem::path sig = folder / "artifact.tar.gz.minisig";

  // -W makes a secret key without a password, so no command stops to ask for one. The checks are
  // EXPECT because ASSERT cannot be used in a constructor.
  TheirFiles() {
    EXPECT_FALSE(kMinisign.empty()) << "minisign is not installed (scripts/install-deps)";
    write_text(file, std::string(200'000, 'a') + "release");
    EXPECT_EQ(
        run_shell(kMinisign + " -G -W -p " + quoted(pub) + " -s " + quoted(key) + " >/dev/null"),
        0);
  }
  [[nodiscard]] int their_sign(const std::string& trusted) const {
    return run_shell(kMinisign + " -S -s " + quoted(key) + " -m " + quoted(file) + " -t '" +
                     trusted + "' >/dev/null");
  }
  // Gives 0 when the signature beside the file fits. Error output is dropped too, since one caller
  // expects a failure.
  [[nodiscard]] int their_verify() const {
    return run_shell(kMinisign + " -V -p " + quoted(pub) + " -m " + quoted(file) +
                     " >/dev/null 2>&1");
  }
  // Flips the lowest bit of one byte and keeps the length, so only the hash can give the change
  // away.
  void change_one_byte() const {
    auto bytes = read_text(file);
    bytes[1000] ^= 1;
    write_text(file, bytes);
  }
};

TEST(MinisignTest, ItsSignaturesVerifyHere) {
  TheirFiles files;
  ASSERT_EQ(files.their_sign("release 1.1.0"), 0);
  const auto key_text = read_text(files.pub);
  const auto key = parse_public_key_file(key_text).value();
  // The build setting is the Base64 of the whole key file: 152 characters.
  const auto setting = vorlane_model::encoding::base64_encode(key_text);
  // With a 16-digit key id the file is a 56-byte comment line and a 57-byte key line, 113 bytes;
  // Base64 turns these into 38 groups of four characters.
  EXPECT_EQ(setting.size(), 152U);
  EXPECT_EQ(parse_public_key_setting(setting).value(), key);
  EXPECT_EQ(public_key_file(key), key_text);
  const auto signature = parse_signature_file(read_text(files.sig)).value();
  EXPECT_EQ(signature_file(signature), read_text(files.sig));
  // A verified file answers with its trusted comment, which the caller may rely on only after this
  // step.
  EXPECT_EQ(verify_file(key, signature, files.file, kLimit).value(), "release 1.1.0");
  EXPECT_TRUE(verify_file(key, signature, files.file, kLimit, {"release 1.1.0"}));
  files.change_one_byte();
  EXPECT_EQ(verify_file(key, signature, files.file, kLimit).error().code, "core_signature_invalid");
}

// Line ends as an editor on another system may leave them: minisign trims
// every carriage return, and so must a reader whose written form reads back.
TEST(MinisignTest, CarriageReturnsBeforeALineEndAreTrimmed) {
  TheirFiles files;
  ASSERT_EQ(files.their_sign("release 1.1.0"), 0);
  const auto text = read_text(files.sig);
  std::string crlf;
  // Each line end gets two carriage returns, so a reader that trims just one would fail here.
  for (const char c : text) crlf += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  const auto signature = parse_signature_file(crlf).value();
  EXPECT_EQ(signature, parse_signature_file(text).value());
  EXPECT_EQ(signature_file(signature), text);
}

TEST(MinisignTest, KeyIdsAreWrittenAsMinisignPrintsThem) {
  struct Case {
    KeyId id;
    std::string text;
  };
  // The eight bytes are read as a little-endian number and printed in hex without leading zeros:
  // the last byte 0x09 gives a leading 9 and 15 digits, 0x19 gives all 16.
  for (const auto& [id, text] : std::vector<Case>{
           {{0xBC, 0xAC, 0x57, 0x8B, 0x54, 0xAF, 0x6E, 0x09}, "96EAF548B57ACBC"},
           {{0xBC, 0xAC, 0x57, 0x8B, 0x54, 0xAF, 0x6E, 0x19}, "196EAF548B57ACBC"},
           {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
           {{0, 0, 0, 0, 0, 0, 0, 0}, "0"}}) {
    EXPECT_EQ(key_id_text(id), text);
  }
}

TEST(MinisignTest, OursVerifyWithMinisign) {
  TheirFiles files;
  const auto secret = parse_secret_key_file(read_text(files.key)).value();
  EXPECT_EQ(secret.public_key(), parse_public_key_file(read_text(files.pub)).value());
  const auto signature =
      sign_hash(secret, hash_file(files.file, kLimit).value(), "timestamp:1\tfile:artifact");
  // Overwrites the place where minisign looks for the signature of this file.
  write_text(files.sig, signature_file(signature));
  EXPECT_EQ(files.their_verify(), 0);
  files.change_one_byte();
  EXPECT_NE(files.their_verify(), 0);
  // A key pair of our own, its public file given to minisign.
  const auto own = generate_key();
  write_text(files.pub, public_key_file(own.public_key()));
  write_text(files.sig,
             signature_file(sign_hash(own, hash_file(files.file, kLimit).value(), "own")));
  EXPECT_EQ(files.their_verify(), 0);
  // The secret key must also survive being written and read back, not only its public half.
  EXPECT_EQ(parse_secret_key_file(secret_key_file(own)).value().key, own.key);
}

// `change` works on a good signature and key just before they are verified; `expected` is empty
// unless the row is about the trusted comment.
struct Refusal {
  const char* what;
  std::function<void(Signature&, PublicKey&)> change;
  Expectation expected{};
};

TEST(MinisignTest, RefusesAnotherKeyAndAnyChangedPart) {
  const auto secret = generate_key();
  const std::string bytes = "artifact bytes";
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
  const auto other = generate_key().public_key();
  vorlane_testing::TestFolder folder;
  write_text(folder / "f", bytes);
  const auto hash = hash_file(folder / "f", kLimit).value();
  // The second row keeps the key id and swaps only the key, so comparing ids cannot catch it and
  // the signature check must. The last row changes nothing and differs only in the comment it asks
  // for.
  const std::vector<Refusal> refusals = {
      {"another key", [&](Signature&, PublicKey& key) { key = other; }},
      {"another key under this key id", [&](Signature&, PublicKey& key) { key.key = other.key; }},
      {"another key id", [](Signature& s, PublicKey&) { s.key_id[0] ^= 1; }},
      {"changed signature", [](Signature& s, PublicKey&) { s.signature[5] ^= 1; }},
      {"changed trusted comment", [](Signature& s, PublicKey&) { s.trusted_comment += "!"; }},
      {"changed global signature", [](Signature& s, PublicKey&) { s.global_signature[0] ^= 1; }},
      {"another trusted comment expected", [](Signature&, PublicKey&) {}, {"release 2"}},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    auto signature =
        parse_signature_file(signature_file(sign_hash(secret, hash, "release 1"))).value();
    auto key = secret.public_key();
    // The untouched pair must verify first, so the refusal below can only come from the change.
    ASSERT_TRUE(verify_bytes(key, signature, message));
    refusal.change(signature, key);
    const auto verified = verify_bytes(key, signature, message, refusal.expected);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().code, "core_signature_invalid");
    EXPECT_EQ(verified.error().message, "Подпись установочного файла Core не подтверждена");
  }
}

// The legacy form that signs the file itself, and files that are no
// signature, are refused before anything is verified.
TEST(MinisignTest, ReadsOnlyThePrehashedForm) {
  TheirFiles files;
  // -l asks minisign for the legacy form.
  ASSERT_EQ(run_shell(kMinisign + " -S -l -s " + quoted(files.key) + " -m " + quoted(files.file) +
                      " >/dev/null"),
            0);
  EXPECT_EQ(parse_signature_file(read_text(files.sig)).error().code, "core_signature_invalid");
  // Only the text form matters from here on, so no file is hashed for this signature.
  const auto good = signature_file(sign_hash(generate_key(), {}, "c"));
  const std::vector<std::string> bad = {
      "",
      good.substr(0, good.size() / 2),
      good + "extra line\n",
      "untrusted comment: x\nnot base64\ntrusted comment: c\nAAAA\n",
      std::string(5000, 'a'),
      "x" + good,
  };
  for (const auto& text : bad) {
    EXPECT_EQ(parse_signature_file(text).error().code, "core_signature_invalid") << text;
  }
  // Here the whole signature file is wrapped in Base64 once more, as the key file is for the build
  // setting.
  EXPECT_TRUE(parse_signature_text(vorlane_model::encoding::base64_encode(good)));
  EXPECT_EQ(parse_signature_text("!!").error().code, "core_signature_invalid");
  // A bad key setting is a fault of configuration and has a code of its own, apart from that of a
  // bad signature.
  EXPECT_EQ(parse_public_key_setting("QUJD").error().code, "core_updater_unconfigured");
  EXPECT_EQ(parse_public_key_setting("").error().message, "Не удалось настроить updater");
}

TEST(MinisignTest, HashesFilesInPiecesAndRefusesOneLongerThanTheLimit) {
  vorlane_testing::TestFolder folder;
  const std::string bytes(300'000, 'z');
  write_text(folder / "f", bytes);
  // The limit is inclusive: 300,000 bytes pass with a limit of 300,000 and fail with 299,999.
  EXPECT_TRUE(hash_file(folder / "f", bytes.size()));
  EXPECT_EQ(hash_file(folder / "f", bytes.size() - 1).error().code, "core_signature_invalid");
  const auto secret = generate_key();
  const auto signature = sign_hash(secret, hash_file(folder / "f", bytes.size()).value(), "c");
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
  // The signature was made from the file's hash and is checked against the same bytes in memory,
  // so both ways of hashing must agree.
  EXPECT_TRUE(verify_bytes(secret.public_key(), signature, message));
}

}  // namespace
}  // namespace vorlane_updater::minisign
