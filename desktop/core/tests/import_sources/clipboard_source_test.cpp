// What the clipboard offers as an import source, which links may be
// downloaded, the names a download is saved under and the hosts a
// download's redirect may not reach.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vorlane_desktop/import_sources/clipboard.hpp"
#include "vorlane_desktop/import_sources/download_names.hpp"
#include "vorlane_desktop/import_sources/redirect_rule.hpp"
#include "vorlane_desktop/import_sources/usable_url.hpp"

namespace vorlane_desktop::import_sources {
namespace {

namespace url = vorlane_model::url;

// The two refusals differ by what was given: this one answers text that is neither an absolute
// path nor a usable web link, the next a file: URL that gives no local path.
constexpr const char* kHttpOnly = "Нужен абсолютный путь или ссылка HTTP/HTTPS";
constexpr const char* kLocalOnly = "Нужен путь к локальному файлу";

TEST(ClipboardInputTest, TextBecomesOnePathOrOneLinkOrIsRefused) {
  struct Case {
    std::string text;
    std::optional<std::string> file;  // the one path given
    std::optional<std::string> link;  // the link as parsed
    std::string code;                 // else the refusal
    std::string message;
  };
  const Case cases[] = {
      {" \t/home/u/My Dicts/a.dsl\n", "/home/u/My Dicts/a.dsl", {}, "", ""},
      {std::string("/home/u/a.zip\0/other", 20), {}, {}, "invalid_source", kHttpOnly},
      {"file:///home/u/a%20b.zip", "/home/u/a b.zip", {}, "", ""},
      {"file://localhost/home/u/c.zip", "/home/u/c.zip", {}, "", ""},
      {"file://elsewhere/home/u/c.zip", {}, {}, "invalid_source", kLocalOnly},
      {"file:///bad%00name.zip", {}, {}, "invalid_source", kLocalOnly},
      {"  HTTPS://Example.ORG/d/x.zip  ", {}, "https://example.org/d/x.zip", "", ""},
      {"http://example.org:8080/x.dsl", {}, "http://example.org:8080/x.dsl", "", ""},
      {"ftp://example.org/x.zip", {}, {}, "invalid_source", kHttpOnly},
      {"https://user@example.org/x.zip", {}, {}, "invalid_source", kHttpOnly},
      {"https://:secret@example.org/x.zip", {}, {}, "invalid_source", kHttpOnly},
      {"relative/x.zip", {}, {}, "invalid_source", kHttpOnly},
      {"   ", {}, {}, "invalid_source", kHttpOnly},
      {"mailto:a@example.org", {}, {}, "invalid_source", kHttpOnly},
      {"https://example.org/" + std::string(16'384 - 20, 'a'), {}, {}, "", ""},
      {"https://example.org/" + std::string(16'385 - 20, 'a'),
       {},
       {},
       "clipboard_unavailable",
       "Скопируйте путь к файлу или ссылку на словарь"},
  };
  for (const Case& c : cases) {
    // Cut to 60 bytes so that the long rows do not flood the failure output.
    SCOPED_TRACE(c.text.substr(0, 60));
    // The list of copied files is empty, so the text is what gets read.
    auto input = clipboard_input({{}, c.text});
    if (!c.code.empty()) {
      ASSERT_FALSE(input);
      EXPECT_EQ(input.error().code, c.code);
      EXPECT_EQ(input.error().message, c.message);
      continue;
    }
    ASSERT_TRUE(input) << input.error();
    if (c.file) {
      EXPECT_EQ(input->files, std::vector<std::filesystem::path>{*c.file});
      EXPECT_FALSE(input->is_link());
    } else if (c.link) {
      ASSERT_TRUE(input->is_link());
      // The link is compared as serialised after parsing: scheme and host come out in lower case,
      // the path as it was written.
      EXPECT_EQ(input->link->href(), *c.link);
      EXPECT_TRUE(input->files.empty());
    } else {
      EXPECT_TRUE(input->is_link()) << "exactly 16,384 bytes are read";
    }
  }
}

TEST(ClipboardInputTest, CopiedFilesAreTakenAsTheyAreBeforeAnyText) {
  const std::vector<std::filesystem::path> files = {"/a/x.dsl", "relative", "/b/"};
  // Copied files win even over a valid link, and their paths are not checked: "relative" passes
  // here, although a relative path given as text is refused.
  auto input = clipboard_input({files, "https://example.org/y.zip"});
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->files, files);
  EXPECT_FALSE(input->is_link());
}

TEST(UsableUrlTest, HttpOrHttpsWithAHostAndNoCredentials) {
  // A user name or a password alone is enough to refuse a link. Loopback addresses are usable at
  // this stage; whether a host is local is a separate question, answered by local_host.
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/x", true},
      {"https://127.0.0.1:8443/", true},
      {"https://[::1]/x", true},
      {"ftp://example.org/x", false},
      {"file:///x.zip", false},
      {"https://u@example.org/", false},
      {"https://u:p@example.org/", false},
      {"https://:p@example.org/", false},
      {"wss://example.org/", false},
      {"data:text/plain,x", false},
  };
  for (const auto& [text, usable] : cases) {
    auto parsed = url::parse(text);
    // Every row has to parse, so that a false result comes from usable_url and not from the
    // parser.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(usable_url(*parsed), usable) << text;
  }
}

TEST(DownloadNameTest, DispositionThenLinkSegmentThenTheFallback) {
  struct Case {
    std::optional<std::string> disposition;
    std::string link;
    std::string name;
  };
  // The last segment decodes to "from link.zip", so a result with that name shows that the header
  // gave nothing usable.
  const std::string plain_path = "https://example.org/files/from%20link.zip";
  // The sources are tried in order: filename*, filename, the link's last segment, dictionary.zip.
  // An extended form that cannot be read gives way to the plain one, so the ISO-8859-1 row ends at
  // q.zip. Names are checked after decoding, which is why a%2Fb.zip is refused for its slash just
  // as a/b.zip is. A path is refused whole, not shortened to its last part. In the plain form,
  // bytes outside ASCII and spaces around the equals sign also lead to the link.
  const Case cases[] = {
      // The extended form wins, decoded, even when a plain form follows.
      {"attachment; filename*=UTF-8''%D1%81%D0%BB%D0%BE%D0%B2%D0%B0%D1%80%D1%8C.zip; "
       "filename=\"plain.zip\"",
       plain_path, "словарь.zip"},
      {"attachment; filename=\"plain.zip\"; FILENAME*=utf-8''ext.dsl", plain_path, "ext.dsl"},
      // Another charset gives nothing; the plain form is used without quotes.
      {"attachment; filename*=ISO-8859-1''caf%E9.zip; filename=\"\"q.zip\"\"", plain_path, "q.zip"},
      // An extended name that is no UTF-8 gives nothing either.
      {"attachment; filename*=UTF-8''%FF.zip; filename=p.zip", plain_path, "p.zip"},
      // Names a file name may not be fall back to the link, not to the default.
      {"attachment; filename=\"../../etc/passwd\"", plain_path, "from link.zip"},
      {"attachment; filename=\"a/b.zip\"", plain_path, "from link.zip"},
      {"attachment; filename*=UTF-8''..", plain_path, "from link.zip"},
      {"attachment; filename*=UTF-8''a%2Fb.zip", plain_path, "from link.zip"},
      {"attachment; filename*=UTF-8''a%00b.zip", plain_path, "from link.zip"},
      {"attachment; filename*=UTF-8''con%3A.zip", plain_path, "from link.zip"},
      {"attachment; filename=\"\"", plain_path, "from link.zip"},
      {"attachment; filename=\"wh\xc3\xa9re.zip\"", plain_path, "from link.zip"},
      {"attachment; filename = spaced.zip", plain_path, "from link.zip"},
      {"attachment; filename=\"tab\tin.zip\"", plain_path, "from link.zip"},
      {"attachment", plain_path, "from link.zip"},
      {std::nullopt, plain_path, "from link.zip"},
      // A link whose path ends in a slash, or whose segment is no name.
      {std::nullopt, "https://example.org/files/", "dictionary.zip"},
      {std::nullopt, "https://example.org", "dictionary.zip"},
      {std::nullopt, "https://example.org/a%3Ab.zip", "dictionary.zip"},
      {std::nullopt, "https://example.org/%2E%2E", "dictionary.zip"},
      {std::nullopt, "https://example.org/%FF.zip", "dictionary.zip"},
      {"inline; filename=ok.zip", "https://example.org/", "ok.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition.value_or("<none>") + " " + c.link);
    const auto link = url::parse(c.link);
    ASSERT_TRUE(link);
    // Keeps a missing header apart from an empty one. The view points into the row's string, which
    // outlives the call.
    std::optional<std::string_view> header;
    if (c.disposition) header = *c.disposition;
    EXPECT_EQ(download_file_name(header, *link), c.name);
  }
}

// The name localhost may end in a dot or stand last after other labels, so a.localhost is local
// and localhost.example.org is not. IPv6 addresses are accepted with or without brackets.
TEST(RedirectRuleTest, LocalHostsAreNamesAndAddressesOfThisMachineOrItsNetwork) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST.", false},  // URL hosts are lower case
      {"localhost.", true},
      {"a.localhost", true},
      {"127.0.0.1", true},
      {"127.255.1.2", true},
      {"0.0.0.0", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.0.1", false},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"8.8.8.8", false},
      {"[::1]", true},
      {"::1", true},
      {"[::]", true},
      {"[fe80::1]", true},
      {"[fd00::5]", true},
      {"[fc00::1]", true},
      {"[fec0::1]", true},
      {"[::ffff:7f00:1]", true},
      {"::ffff:127.0.0.1", true},
      {"[::ffff:808:808]", false},
      {"[2001:db8::1]", false},
      // Carrier-grade NAT, 100.64.0.0/10.
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.128.0.0", false},
      // Benchmarking, 198.18.0.0/15.
      {"198.17.255.255", false},
      {"198.18.0.0", true},
      {"198.19.255.255", true},
      {"198.20.0.0", false},
      // Multicast, 224.0.0.0/4, and the limited broadcast.
      {"223.255.255.255", false},
      {"224.0.0.0", true},
      {"239.255.255.255", true},
      {"240.0.0.0", false},
      {"255.255.255.254", false},
      {"255.255.255.255", true},
      {"[ff02::1]", true},
      {"[ff00::]", true},
      {"[feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]", true},  // site-local's end
      // IPv4-compatible form: the IPv4 part decides.
      {"[::a00:1]", true},
      {"[::c0a8:101]", true},
      {"[::808:808]", false},
      // IPv4-mapped, as a URL serialises it and as connected.
      {"[::ffff:a00:1]", true},
      {"[::ffff:6440:1]", true},
      {"::ffff:192.168.0.1", true},
      // NAT64, 64:ff9b::/96.
      {"[64:ff9b::a00:1]", true},
      {"[64:ff9b::7f00:1]", true},
      {"[64:ff9b::a9fe:a9fe]", true},
      {"[64:ff9b::808:808]", false},
      // 6to4, 2002::/16, with the IPv4 address in its next 32 bits.
      {"[2002:a00:1::1]", true},
      {"[2002:c0a8:101::]", true},
      {"[2002:7f00:1::]", true},
      {"[2002:808:808::1]", false},
      {"[2003:a00:1::1]", false},
      {"[2001:a00:1::1]", false},
      {"example.org", false},
      {"localhost.example.org", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(local_host(host), local) << host;
}

}  // namespace
}  // namespace vorlane_desktop::import_sources
