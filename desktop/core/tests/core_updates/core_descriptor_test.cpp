/*
 * Sets down which release descriptors are accepted, in two stages: the reader refuses a wrong
 * shape with invalid_data, and the field rules then refuse wrong values with codes of their own.
 * Most tests are tables that change one thing in a valid sample, so a refusal can be traced to
 * that change. The rest covers the parts around the descriptor: update addresses, reads with a
 * size limit, the signature file beside a descriptor, and the comparison of a measured artefact
 * with the one named.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core_release_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_desktop/core_updates/validate_url.hpp"

namespace vorlane_desktop::core_updates::testing {
namespace {

using core_update_runtime::bounded;
using core_update_runtime::SignedCore;

constexpr const char* kInvalid = "Некорректный descriptor Core";
constexpr const char* kNeedsHttps = "Обновление Core требует HTTPS без credentials и fragment";
constexpr const char* kNoUrl = "Некорректный адрес обновления Core";
// Shared by the rows on the updater's version and signature, which fail under one code.
constexpr const char* kUpdaterMismatch = "Версия или подпись updater расходятся с descriptor";

// Parse and then the field rules, as the trust chain runs them after the
// signature.
vorlane_model::error::Result<void> read_and_validate(const std::string& text) {
  // Errors of the reader end it here, so a field rule is only reached by a text with the right
  // keys and types.
  auto descriptor = parse_descriptor(text);
  if (!descriptor) return std::unexpected(descriptor.error());
  return validate_descriptor(*descriptor);
}

struct Row {
  const char* name;
  // Works on a fresh sample, so a row states only its difference from a valid descriptor.
  std::function<void(Value&)> change;
  const char* code;  // empty: accepted
  // Left empty where a row is only about the code.
  const char* message = "";
};

TEST(CoreDescriptorTest, TheReaderAndTheFieldRules) {
  // One byte above the 4096 that an updater signature may have.
  const std::string long_text(4097, 's');
  // Unknown keys are refused at the top level and in artifact, schemas and updater, but allowed in
  // capabilities and provenance. Limits are tried on both sides: a build id of 256 bytes passes
  // and 257 fails, and an artefact may have from 1 to 2'147'483'648 bytes. U+0085 is a control
  // character and is refused like a line feed, while U+00A0 is none and passes. A version of
  // 0.5.0+b1 fails because the capabilities still say 0.5.0: build metadata counts in that
  // comparison.
  const Row rows[] = {
      {"as made", [](Value&) {}, ""},
      {"updater null", [](Value& d) { d["updater"] = nullptr; }, ""},
      {"updater absent", [](Value& d) { d.erase("updater"); }, ""},
      {"extra top-level key", [](Value& d) { d["extra"] = 1; }, "invalid_data"},
      {"extra key in artifact", [](Value& d) { d["artifact"]["x"] = 1; }, "invalid_data"},
      {"extra key in schemas", [](Value& d) { d["schemas"]["x"] = 1; }, "invalid_data"},
      {"extra key in updater", [](Value& d) { d["updater"]["x"] = 1; }, "invalid_data"},
      {"extra key in capabilities", [](Value& d) { d["capabilities"]["x"] = 1; }, ""},
      {"extra key in provenance", [](Value& d) { d["provenance"]["x"] = 1; }, ""},
      {"kind missing", [](Value& d) { d.erase("kind"); }, "invalid_data"},
      {"artifact as an array",
       [](Value& d) {
         // Three plain elements make a JSON array, so artifact has the wrong type and is stopped
         // by the reader.
         d["artifact"] = {"a", "b", 1};
       },
       "invalid_data"},
      {"descriptor_version 2", [](Value& d) { d["descriptor_version"] = 2; },
       "core_descriptor_invalid", kInvalid},
      {"kind module", [](Value& d) { d["kind"] = "module"; }, "core_descriptor_invalid"},
      {"target any on both sides",
       [](Value& d) { d["target"] = d["capabilities"]["target"] = "any"; },
       "core_descriptor_invalid"},
      {"target other than the capabilities'",
       [](Value& d) { d["target"] = "aarch64-unknown-linux-gnu"; }, "core_descriptor_invalid"},
      {"version differs only in build metadata",
       [](Value& d) { d["version"] = d["updater"]["version"] = "0.5.0+b1"; },
       "core_descriptor_invalid"},
      {"build id empty", [](Value& d) { d["build_id"] = ""; }, "core_descriptor_invalid"},
      {"build id of 256 bytes", [](Value& d) { d["build_id"] = std::string(256, 'b'); }, ""},
      {"build id of 257 bytes", [](Value& d) { d["build_id"] = std::string(257, 'b'); },
       "core_descriptor_invalid"},
      {"build id with a line feed", [](Value& d) { d["build_id"] = "qa/\n"; },
       "core_descriptor_invalid"},
      {"build id with U+0085", [](Value& d) { d["build_id"] = "qa/\xC2\x85"; },
       "core_descriptor_invalid"},
      {"build id with U+00A0", [](Value& d) { d["build_id"] = "qa/\xC2\xA0"; }, ""},
      {"schemas 0 to 5",
       [](Value& d) {
         // A list made only of pairs that begin with a string becomes an object, here one with the
         // keys min and max.
         d["schemas"] = {{"min", 0}, {"max", 5}};
       },
       "core_descriptor_invalid"},
      {"schemas 3 to 2",
       [](Value& d) {
         // Both ends are within the range that other rows accept. It is their order that is wrong.
         d["schemas"] = {{"min", 3}, {"max", 2}};
       },
       "core_descriptor_invalid"},
      {"schemas 2 to 2",
       [](Value& d) {
         // A single schema is a valid range: the two ends may be equal.
         d["schemas"] = {{"min", 2}, {"max", 2}};
       },
       ""},
      {"artefact of 0 bytes", [](Value& d) { d["artifact"]["bytes"] = 0; },
       "core_descriptor_invalid"},
      {"artefact of 1 byte", [](Value& d) { d["artifact"]["bytes"] = 1; }, ""},
      {"artefact of 2^31 bytes", [](Value& d) { d["artifact"]["bytes"] = 2'147'483'648ULL; }, ""},
      {"artefact of 2^31 + 1 bytes", [](Value& d) { d["artifact"]["bytes"] = 2'147'483'649ULL; },
       "core_descriptor_invalid"},
      {"sha256 in upper case", [](Value& d) { d["artifact"]["sha256"] = std::string(64, 'C'); },
       "core_descriptor_invalid"},
      {"sha256 of 63", [](Value& d) { d["artifact"]["sha256"] = std::string(63, 'c'); },
       "core_descriptor_invalid"},
      {"sha256 of 65", [](Value& d) { d["artifact"]["sha256"] = std::string(65, 'c'); },
       "core_descriptor_invalid"},
      {"file with two extensions", [](Value& d) { d["artifact"]["file"] = "core.tar.gz"; }, ""},
      {"file with a slash", [](Value& d) { d["artifact"]["file"] = "a/b"; },
       "core_descriptor_invalid"},
      {"file with a backslash", [](Value& d) { d["artifact"]["file"] = "a\\b"; },
       "core_descriptor_invalid"},
      {"file .", [](Value& d) { d["artifact"]["file"] = "."; }, "core_descriptor_invalid"},
      {"file ..", [](Value& d) { d["artifact"]["file"] = ".."; }, "core_descriptor_invalid"},
      {"file with a blank", [](Value& d) { d["artifact"]["file"] = "a b"; },
       "core_descriptor_invalid"},
      {"file empty", [](Value& d) { d["artifact"]["file"] = ""; }, "core_descriptor_invalid"},
      {"validation true", [](Value& d) { d["validation"] = true; }, "core_validation_forbidden",
       "Validation Core не предназначен для этой сборки"},
      {"updater version other", [](Value& d) { d["updater"]["version"] = "0.5.1"; },
       "core_metadata_mismatch", kUpdaterMismatch},
      {"updater signature empty", [](Value& d) { d["updater"]["signature"] = ""; },
       "core_metadata_mismatch"},
      {"updater signature of 4096",
       [](Value& d) { d["updater"]["signature"] = std::string(4096, 's'); }, ""},
      {"updater signature of 4097", [&](Value& d) { d["updater"]["signature"] = long_text; },
       "core_metadata_mismatch"},
      {"updater url over http", [](Value& d) { d["updater"]["url"] = "http://updates.example/a"; },
       "core_url_invalid", kNeedsHttps},
      {"updater url with a user",
       [](Value& d) { d["updater"]["url"] = "https://me@updates.example/a"; }, "core_url_invalid",
       kNeedsHttps},
      {"updater url ending in #",
       [](Value& d) { d["updater"]["url"] = "https://updates.example/a#"; }, "core_url_invalid",
       kNeedsHttps},
      {"updater url no URL", [](Value& d) { d["updater"]["url"] = "no url"; }, "core_url_invalid",
       kNoUrl},
      {"metadata url over http",
       [](Value& d) { d["updater"]["metadata_url"] = "http://updates.example/e"; },
       "core_url_invalid", kNeedsHttps},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so changes do not add up. A row that is refused twice over would
    // prove nothing about its own rule.
    auto value = descriptor_value();
    row.change(value);
    const auto result = read_and_validate(value.dump());
    if (*row.code == '\0') {
      EXPECT_TRUE(result) << result.error();
    } else {
      // Must stop the test here, since the next line reads the error, which an accepted descriptor
      // does not have.
      ASSERT_FALSE(result);
      expect_error(result.error(), row.code, row.message);
    }
  }
}

TEST(CoreDescriptorTest, TheTextMustBeOneObjectWithEachKeyOnce) {
  const auto text = descriptor_value().dump();
  // In turn: a second object after the first, a key repeated at the front, a key repeated at the
  // end, and an object wrapped in an array. The second input drops the opening brace with
  // substr(1) and puts one with its own "kind" before the rest. The third cuts the closing brace
  // to add another "provenance".
  const std::string inputs[] = {
      text + " {}",
      R"({"kind":"core",)" + text.substr(1),  // "kind" twice
      text.substr(0, text.size() - 1) + R"(,"provenance":{}})",
      "[" + text + "]",
  };
  for (const auto& input : inputs) {
    const auto result = parse_descriptor(input);
    // The message shows 40 bytes, enough to tell the inputs apart without printing a whole
    // descriptor.
    ASSERT_FALSE(result) << input.substr(0, 40);
    expect_error(result.error(), "invalid_data", "Некорректные данные пакета или API");
  }
  // White space around the object is no second value, so it is accepted.
  EXPECT_TRUE(parse_descriptor(" \n" + text + " \n\t"));
}

TEST(CoreDescriptorTest, AReadDescriptorKeepsWhatTheDocumentSays) {
  // A version with both optional parts: beta.1 after the hyphen is the pre-release, b.7 after the
  // plus the build metadata. Neither may be lost, as the file name and the capabilities repeat the
  // whole text.
  auto descriptor = parse_descriptor(descriptor_value("0.5.0-beta.1+b.7").dump());
  ASSERT_TRUE(descriptor) << descriptor.error();
  EXPECT_EQ(descriptor->version.pre, "beta.1");
  EXPECT_EQ(descriptor->version.build, "b.7");
  EXPECT_EQ(descriptor->artifact, (CoreArtifact{"Vorlane-QA-0.5.0-beta.1+b.7-linux-x86_64.tar.gz",
                                                std::string(64, 'c'), 1'000}));
  EXPECT_EQ(descriptor->schemas, (SchemaRange{1, 2}));
  ASSERT_TRUE(descriptor->updater);
  EXPECT_EQ(descriptor->updater->signature, "RWQ-signature");
  EXPECT_EQ(descriptor->capabilities, capabilities("0.5.0-beta.1+b.7"));
  EXPECT_TRUE(validate_descriptor(*descriptor));
}

TEST(CoreDescriptorTest, UpdateAddresses) {
  struct UrlRow {
    const char* text;
    const char* message;  // empty: accepted
  };
  // The two messages separate addresses that parse but break a rule from texts that are no
  // address. A lone # counts as a fragment even with nothing after it, and a password without a
  // user name counts as credentials. Upper case and an explicit port 443 are allowed.
  const UrlRow rows[] = {
      {"https://updates.example/Vorlane/core/qa/", ""},
      {"HTTPS://Updates.Example:443/a?x=1", ""},
      {"https://updates.example/a#", kNeedsHttps},
      {"https://updates.example/a#top", kNeedsHttps},
      {"http://updates.example/a", kNeedsHttps},
      {"file:///etc/passwd", kNeedsHttps},
      {"https://user@updates.example/a", kNeedsHttps},
      {"https://:secret@updates.example/a", kNeedsHttps},
      {"updates.example/a", kNoUrl},
      {"https://", kNoUrl},
      {"", kNoUrl},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto url = validate_url(row.text);
    if (*row.message == '\0') {
      ASSERT_TRUE(url) << url.error();
      // The row in capitals is among the accepted ones, so this also shows that the scheme is put
      // in lower case.
      EXPECT_EQ(url->scheme, "https");
    } else {
      ASSERT_FALSE(url);
      expect_error(url.error(), "core_url_invalid", row.message);
    }
  }
  // The normal form has scheme and host in lower case and leaves out 443, the default port of
  // https. Two spellings of one address thus become the same text.
  EXPECT_EQ(validate_url("HTTPS://Updates.Example:443/a")->href(), "https://updates.example/a");
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The stream lives for this statement only, so the file is flushed and closed before the caller
  // reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CoreDescriptorTest, BoundedReadsUpToItsLimitAndNoMore) {
  vorlane_testing::TestFolder folder;
  const auto path = folder.path() / "file";
  write_file(path, std::string(100, 'x'));
  // The limit itself is still allowed: 100 bytes pass at 100 and at 1'000, and fail at 99.
  EXPECT_EQ(bounded(path, 100).value(), std::string(100, 'x'));
  EXPECT_EQ(bounded(path, 1'000).value(), std::string(100, 'x'));
  expect_error(bounded(path, 99).error(), "core_file_oversize",
               "Файл Core превышает разрешённый размер");
  write_file(path, "");
  // With a limit of 0 an empty file is a valid result, not an error.
  EXPECT_EQ(bounded(path, 0).value(), "");
  expect_error(bounded(folder.path() / "missing", 10).error(), "file_not_found",
               "Не удалось прочитать или записать локальные данные");
}

TEST(CoreDescriptorTest, ASignedCoreIsReadWithTheSignatureBesideIt) {
  vorlane_testing::TestFolder folder;
  const auto path = folder.path() / "Vorlane-QA-0.5.0-linux-x86_64.tar.gz.json";
  write_file(path, "descriptor");
  // The descriptor exists, so the file not found is the signature: an unsigned descriptor cannot
  // be read as a SignedCore.
  expect_error(SignedCore::read(path).error(), "file_not_found");
  // The largest signature that is read. One byte more, below, is refused as oversize.
  write_file(path.string() + ".sig", std::string(4096, 's'));
  EXPECT_EQ(SignedCore::read(path).value(), (SignedCore{"descriptor", std::string(4096, 's')}));
  write_file(path.string() + ".sig", std::string(4097, 's'));
  expect_error(SignedCore::read(path).error(), "core_file_oversize");
  write_file(path, std::string(1'048'577, ' '));
  expect_error(SignedCore::read(path).error(), "core_file_oversize");
}

// Mix-and-match: another release's artefact, or the right one changed.
TEST(CoreDescriptorTest, AnArtefactMustBeTheOneTheDescriptorNames) {
  const CoreArtifact artifact{"core.tar.gz", std::string(64, 'c'), 1'000};
  EXPECT_TRUE(verify_artifact(artifact, {1'000, std::string(64, 'c')}));
  const std::string other(64, 'd');
  const std::string upper(64, 'C');
  const std::string same(64, 'c');
  // One row has another digest, one the same digits in upper case, and two a size one byte off.
  // The digest is compared as text, so case matters, and the size must be equal and not merely
  // within a limit.
  for (const MeasuredArtifact& measured :
       {MeasuredArtifact{1'000, other}, MeasuredArtifact{1'000, upper},
        MeasuredArtifact{1'001, same}, MeasuredArtifact{999, same}}) {
    // Asked in both forms, so the plain yes or no and the checked result cannot come to differ.
    EXPECT_FALSE(artifact_matches(artifact, measured));
    expect_error(verify_artifact(artifact, measured).error(), "core_artifact_mismatch",
                 "Размер или SHA-256 Core не совпадает с descriptor");
  }
  // The cache names a file by its digest and not by the descriptor's file name, so releases that
  // use the same name do not collide.
  EXPECT_EQ(artifact_path("/cache", artifact), "/cache/" + std::string(64, 'c') + ".archive");
}

}  // namespace
}  // namespace vorlane_desktop::core_updates::testing
