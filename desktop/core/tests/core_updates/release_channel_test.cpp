/*
 * Pins down how the release channel's addresses are formed, how latest.json is read and when a
 * build has what it needs to trust a channel. The target gives an archive suffix,
 * qa_descriptor_url puts that and the version into the descriptor's address, and signature_url
 * extends the result. parse_latest yields a version of the type such an address needs. Refusals
 * are compared by code, in part by message too.
 */
#include "vorlane_desktop/core_updates/release_channel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core_release_fixture.hpp"
#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_desktop/core_updates/channel_trust.hpp"

namespace vorlane_desktop::core_updates::testing {
namespace {

using vorlane_module_contracts::semver::Version;

// Ends in a slash, and the expected addresses continue straight after it.
constexpr std::string_view kBase = "https://updates.example/Vorlane/core/qa/";

Version version(std::string_view text) {
  return Version::parse(text).value();
}

TEST(ReleaseChannelTest, EachLinuxTargetHasItsSuffix) {
  EXPECT_EQ(channel_suffix("x86_64-unknown-linux-gnu").value(), "linux-x86_64.tar.gz");
  EXPECT_EQ(channel_suffix("aarch64-unknown-linux-gnu").value(), "linux-aarch64.tar.gz");
  // The triple must match as a whole and in its exact case: a trailing space or a capital X is
  // refused like a foreign platform.
  for (const char* target : {"aarch64-apple-darwin", "x86_64-pc-windows-msvc", "any", "",
                             "x86_64-unknown-linux-gnu ", "X86_64-unknown-linux-gnu"}) {
    SCOPED_TRACE(target);
    expect_error(channel_suffix(target).error(), "core_platform_invalid",
                 "Нет обновления для этой платформы");
  }
  // This build's own target, from the one triple setting, has one.
  EXPECT_TRUE(channel_suffix(config::kTargetTriple));
}

TEST(ReleaseChannelTest, TheChannelsAddresses) {
  EXPECT_EQ(latest_url(kBase)->href(), "https://updates.example/Vorlane/core/qa/latest.json");
  const auto descriptor = qa_descriptor_url("aarch64-unknown-linux-gnu", kBase, version("0.5.0"));
  ASSERT_TRUE(descriptor) << descriptor.error();
  EXPECT_EQ(descriptor->href(),
            "https://updates.example/Vorlane/core/qa/0.5.0/"
            "Vorlane-QA-0.5.0-linux-aarch64.tar.gz.json");
  // The ending is added to the full descriptor address, which gives ".tar.gz.json.sig".
  EXPECT_EQ(signature_url(*descriptor)->href(), descriptor->href() + ".sig");
  // Pre-release and build parts go into both the directory and the file name unchanged; the plus
  // sign is not percent-encoded.
  EXPECT_EQ(qa_descriptor_url("x86_64-unknown-linux-gnu", kBase, version("1.2.3-rc.1+b.2"))->href(),
            "https://updates.example/Vorlane/core/qa/1.2.3-rc.1+b.2/"
            "Vorlane-QA-1.2.3-rc.1+b.2-linux-x86_64.tar.gz.json");
  expect_error(qa_descriptor_url("aarch64-apple-darwin", kBase, version("0.5.0")).error(),
               "core_platform_invalid");
  expect_error(
      qa_descriptor_url("x86_64-unknown-linux-gnu", "http://updates.example/", version("0.5.0"))
          .error(),
      "core_url_invalid");
  // With a fragment in the base, an appended latest.json would become part of the fragment and the
  // request would go to the directory instead.
  expect_error(latest_url("https://updates.example/qa/#").error(), "core_url_invalid");
}

TEST(ReleaseChannelTest, LatestJson) {
  EXPECT_EQ(parse_latest(R"({"version":"0.5.0"})").value(), version("0.5.0"));
  EXPECT_EQ(parse_latest(R"( {"notes":"x","version":"0.5.0-beta.1"} )").value(),
            version("0.5.0-beta.1"));
  // Exactly the limit is read; one byte more is refused.
  std::string padded = R"({"version":"0.5.0"})";
  // Trailing spaces are legal JSON whitespace, so the padded text stays valid and its size alone
  // decides.
  padded.resize(kMaxLatestBytes, ' ');
  EXPECT_TRUE(parse_latest(padded));
  padded.push_back(' ');
  expect_error(parse_latest(padded).error(), "core_file_oversize",
               "Файл Core превышает разрешённый размер");
  // Covers a version with two parts, a repeated key, a second document after the first, an array,
  // a missing version, empty input and null. The repeated key is refused; neither of its values
  // wins.
  for (const char* bad : {R"({"version":"0.5"})", R"({"version":"0.5.0","version":"0.6.0"})",
                          R"({"version":"0.5.0"} {})", R"(["0.5.0"])", R"({})", "", "null"}) {
    SCOPED_TRACE(bad);
    expect_error(parse_latest(bad).error(), "invalid_data", "Некорректные данные пакета или API");
  }
}

// Without a channel or an updater key there is nothing to check against.
TEST(ReleaseChannelTest, ABuildWithoutChannelOrKeyIsUnconfigured) {
  const std::string key_text(152, 'K');
  const std::string_view key = key_text;
  // The channel comes back as the text that was given.
  EXPECT_EQ(channel_trust(kBase, key)->channel, kBase);
  // Either half missing is enough to refuse, and the error does not tell which one it was.
  for (const auto& [channel, public_key] :
       {std::pair{std::string_view(), key}, std::pair{kBase, std::string_view()},
        std::pair{std::string_view(), std::string_view()}}) {
    expect_error(channel_trust(channel, public_key).error(), "core_updater_unconfigured",
                 "В этой сборке не настроены ключи доверия обновлений Core");
  }
  // This build is configured with neither (the defaults).
  EXPECT_TRUE(config::kCoreOnline);
  // The expected value is worked out from the build settings, so the check also holds in a build
  // that sets both.
  EXPECT_EQ(build_channel_trust().has_value(),
            !config::kCoreChannel.empty() && !config::kUpdaterPublicKey.empty());
}

}  // namespace
}  // namespace vorlane_desktop::core_updates::testing
