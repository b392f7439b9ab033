#include "vorlane_model/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/url/direct_https.hpp"
#include "vorlane_model/url/origin.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_model::url {
namespace {

struct ParseCase {
  const char* input;
  const char* base;  // nullptr: none
  const char* href;  // nullptr: failure
};

// The examples of the URL standard's parsing section, plus a few of its
// state-machine corners.
constexpr ParseCase kParseCases[] = {
    {"https:example.org", nullptr, "https://example.org/"},
    {"https://////example.com///", nullptr, "https://example.com///"},
    {"https://example.com/././foo", nullptr, "https://example.com/foo"},
    {"hello:world", "https://example.com/", "hello:world"},
    {"https:example.org", "https://example.com/", "https://example.com/example.org"},
    {"\\example\\..\\demo/.\\", "https://example.com/", "https://example.com/demo/"},
    {"example", "https://example.com/demo", "https://example.com/example"},
    {"file:///C|/demo", nullptr, "file:///C:/demo"},
    {"..", "file:///C:/demo", "file:///C:/"},
    {"file://loc%61lhost/", nullptr, "file:///"},
    {"https://user:password@example.org/", nullptr, "https://user:password@example.org/"},
    {"https://example.org/foo bar", nullptr, "https://example.org/foo%20bar"},
    {"https://EXAMPLE.com/../x", nullptr, "https://example.com/x"},
    {"https://ex ample.org/", nullptr, nullptr},
    {"example", nullptr, nullptr},
    {"https://example.com:demo", nullptr, nullptr},
    {"http://[www.example.com]/", nullptr, nullptr},
    {"https://example.org//", nullptr, "https://example.org//"},
    {"https://example.com/[]?[]#[]", nullptr, "https://example.com/[]?[]#[]"},
    {"https://example/%?%#%", nullptr, "https://example/%?%#%"},
    {"https://example/%25?%25#%25", nullptr, "https://example/%25?%25#%25"},
    // Relative resolution.
    {"../c/./d?q#f", "http://a/b/x/y", "http://a/b/c/d?q#f"},
    {"//other.example/p", "https://example.com/a", "https://other.example/p"},
    {"?q", "https://example.com/a/b?x#y", "https://example.com/a/b?q"},
    {"#f", "https://example.com/a/b?x#y", "https://example.com/a/b?x#f"},
    {"", "https://example.com/a/b?x#y", "https://example.com/a/b?x"},
    {"/%2e%2E/a/.%2e/b", "https://example.com/", "https://example.com/b"},
    {"#f", "mailto:x@example.com", "mailto:x@example.com#f"},
    {"other", "mailto:x@example.com", nullptr},
    // Blanks, tabs and line breaks.
    {"  \t https://exa\nmple.com/a\tb \x01", nullptr, "https://example.com/ab"},
    // Ports.
    {"http://127.0.0.1:80/", nullptr, "http://127.0.0.1/"},
    {"http://127.0.0.1:4711/", nullptr, "http://127.0.0.1:4711/"},
    {"https://example.com:443/", nullptr, "https://example.com/"},
    {"http://example.com:65535/", nullptr, "http://example.com:65535/"},
    {"http://example.com:65536/", nullptr, nullptr},
    {"http://example.com:/", nullptr, "http://example.com/"},
    // Schemes.
    {"HTTPS://Example.COM", nullptr, "https://example.com/"},
    {"JavaScript:alert(1)", nullptr, "javascript:alert(1)"},
    {"data:text/html,<b>", nullptr, "data:text/html,<b>"},
    {"non-special://host/a/../b", nullptr, "non-special://host/b"},
    {"non-special://ho st/", nullptr, nullptr},
    {"http://", nullptr, nullptr},
    {"http://user@/", nullptr, nullptr},
    {"https://a@b@example.com/", nullptr, "https://a%40b@example.com/"},
    {"vorlane-resource://localhost/", nullptr, "vorlane-resource://localhost/"},
    // Percent-encoding sets.
    {"https://example.com/a\"b<c>?d\"e'f#g h`i", nullptr,
     "https://example.com/a%22b%3Cc%3E?d%22e%27f#g%20h%60i"},
    {"non-special://h/?'", nullptr, "non-special://h/?'"},
    {"https://example.com/\xD0\xBA\xD0\xBE\xD1\x82", nullptr,
     "https://example.com/%D0%BA%D0%BE%D1%82"},
};

TEST(UrlOriginTest, SerialisesSchemeHostAndNonDefaultPort) {
  struct Case {
    const char* input;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"https://Mirror.Example:443/a?b#c", "https://mirror.example"},
      {"https://127.0.0.1:8443/p", "https://127.0.0.1:8443"},
      {"http://[::1]:80/", "http://[::1]"},
      {"https://user:pw@m.example/", "https://m.example"},
      {"mailto:x@y", std::nullopt},
  };
  for (const Case& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(serialized_origin(*url), c.origin) << c.input;
  }
}

TEST(UrlParseTest, StandardExamples) {
  for (const auto& c : kParseCases) {
    std::optional<Url> base;
    if (c.base != nullptr) {
      base = parse(c.base);
      ASSERT_TRUE(base) << c.base;
    }
    const auto url = parse(c.input, base ? &*base : nullptr);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

struct HostCase {
  const char* input;
  const char* host;  // nullptr: failure
};

// The host parser examples of the standard, inside https URLs.
constexpr HostCase kHostCases[] = {
    {"EXAMPLE.COM", "example.com"},
    {"example%2Ecom", "example.com"},
    {"fa\xC3\x9F.example", "xn--fa-hia.example"},
    {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", "xn--e1afmkfd.xn--p1ai"},
    {"0", "0.0.0.0"},
    {"%30", "0.0.0.0"},
    {"0x", "0.0.0.0"},
    {"0xffffffff", "255.255.255.255"},
    {"0x7f.1", "127.0.0.1"},
    {"0177.0.0.1", "127.0.0.1"},
    {"192.168.0.257", nullptr},
    {"4294967296", nullptr},
    {"1.2.3.4.5", nullptr},
    {"127.0.0.1.", "127.0.0.1"},
    {"[0:0::1]", "[::1]"},
    {"[0:0::1%5D", nullptr},
    {"[0:0::%31]", nullptr},
    {"[2001:db8:0:0:0:0:2:1]", "[2001:db8::2:1]"},
    {"[2001:DB8::1]", "[2001:db8::1]"},
    {"[2001:db8:0:1:1:1:1:1]", "[2001:db8:0:1:1:1:1:1]"},
    {"[2001:0:0:1:0:0:0:1]", "[2001:0:0:1::1]"},
    {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
    {"[::1.2.3]", nullptr},
    {"[1:2:3:4:5:6:7:8:9]", nullptr},
    {"[1::2::3]", nullptr},
    {"09", nullptr},
    {"example.255", nullptr},
    {"example^example", nullptr},
    {"exa%00mple", nullptr},
    {"xn--ls8h", "xn--ls8h"},
};

TEST(UrlParseTest, HostExamples) {
  for (const auto& c : kHostCases) {
    const auto url = parse(std::string("https://") + c.input + "/");
    if (c.host == nullptr) {
      EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
  }
}

TEST(UrlParseTest, ComponentsOfAParsedUrl) {
  const auto url = parse("http://u:p@127.0.0.1:4711/a/b?q=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_EQ(url->port, 4711);
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_TRUE(url->special());
  const auto opaque = parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->host);
  EXPECT_EQ(opaque->opaque_path, "someone@example.com");
}

TEST(PercentTest, DecodeKeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2fc"), "a b/c");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("%FF"), "\xFF");
}

struct UrlCase {
  Url url;
  bool allowed;
  std::string_view name;
};

TEST(DirectHttpsTest, EachPartOfTheRule) {
  auto https = [] {
    Url url;
    url.scheme = "https";
    url.host = "modules.example";
    return url;
  };
  auto with = [&](auto change) {
    auto url = https();
    change(url);
    return url;
  };
  const std::vector<UrlCase> cases = {
      {https(), true, "https with host"},
      {with([](Url& u) { u.scheme = "http"; }), false, "http"},
      {with([](Url& u) { u.scheme = "HTTPS"; }), false, "scheme not lower-cased"},
      {with([](Url& u) { u.host.reset(); }), false, "no host"},
      {with([](Url& u) { u.host = ""; }), false, "empty host"},
      {with([](Url& u) { u.username = "me"; }), false, "user name"},
      {with([](Url& u) { u.password = "pw"; }), false, "password"},
      {with([](Url& u) { u.fragment = ""; }), false, "empty fragment"},
      {with([](Url& u) {
         u.port = 8443;
         u.query = "v=1";
       }),
       true, "port and query"},
  };
  for (const auto& row : cases) EXPECT_EQ(direct_https(row.url), row.allowed) << row.name;
}

// Any "#" of the text, wherever it stands, leaves a fragment in the parsed
// URL, so the rule needs no look at the text.
TEST(DirectHttpsTest, AHashAnywhereInTheTextIsAFragment) {
  for (const char* text : {"https://h/a#", "https://h#x@y/a", "https://h/a?q#", "https://h:1#"}) {
    const auto url = parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_FALSE(direct_https(*url)) << text;
  }
  EXPECT_TRUE(direct_https(*parse("HTTPS://H.example:8443/a?q=1")));
}

}  // namespace
}  // namespace vorlane_model::url
