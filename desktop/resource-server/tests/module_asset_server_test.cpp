/*
 * Sends raw HTTP requests to a ModuleAssetServer over loopback and checks status, headers, body
 * and the life of a session. SetUp writes a module folder, makes some files disagree with the
 * manifest, and registers it, so one session offers both good and bad assets. request() composes
 * the text and get() sends it for that session; tests that need the raw bytes or a transfer still
 * in progress open a Connection themselves.
 */
#include "vorlane_desktop/module_assets/module_asset_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "http_probe.hpp"
#include "module_asset_fixture.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::module_assets {
namespace {

using testing::AssetFile;
using vorlane_desktop::testing::Connection;
using vorlane_desktop::testing::Reply;
using vorlane_desktop::testing::send_request;

// Not a real image, which does not matter because the content type follows the name. The values
// run from 0 to 250 and start again at index 251, so the body includes NUL, CR and LF bytes that
// must arrive unchanged.
std::string png_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

class ModuleAssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manifest is built from this list, so the changes made on disk below leave the declared
    // sizes and hashes as they stand here.
    files_ = {{"payload/panel.js", "(()=>{})();"},
              {"payload/style.css", "body{}"},
              {"payload/img/a.png", png_bytes()},
              {"payload/BIG.PNG", "caps"},
              {"woff2", "font"},
              {"payload/size.bin", "declared"},
              {"payload/hash.bin", "declared"},
              {"payload/link.bin", "png"},
              {"payload/out/x.bin", "outside"}};
    const auto root = folder_.path() / "module";
    testing::write_files(root, files_);
    // 20 bytes where the manifest declares 8, so the size is wrong.
    testing::write_file(root / "payload/size.bin", "longer than declared");
    // Still 8 bytes, so the size fits and only the hash differs.
    testing::write_file(root / "payload/hash.bin", "DECLARED");
    // The plain file has to go first, as a symlink cannot be created over an existing path. The
    // link's target holds the declared bytes "png", so the 409 expected for it can only come from
    // its being a link.
    std::filesystem::remove(root / "payload/link.bin");
    testing::write_file(root / "payload/target.bin", "png");
    std::filesystem::create_symlink("target.bin", root / "payload/link.bin");
    // The same for a folder on the way to the file: x.bin has the declared content, but
    // payload/out is a link that leads out of the module's root.
    std::filesystem::remove_all(root / "payload/out");
    testing::write_file(folder_.path() / "elsewhere/x.bin", "outside");
    std::filesystem::create_directory_symlink(folder_.path() / "elsewhere", root / "payload/out");
    auto started = ModuleAssetServer::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    port_ = std::stoi(server_->host().substr(10));
    auto registered = server_->register_staged(
        testing::staged_for(testing::manifest_for(files_), root), testing::kOrigin);
    ASSERT_TRUE(registered) << registered.error();
    session_ = registered->session_id;
    EXPECT_EQ(registered->asset_base, "http://" + server_->host() + "/" + session_ + "/");
  }

  // host_lines replaces the whole Host line, so each line in it must bring its own CRLF; this lets
  // a test repeat the header. An empty string means the correct Host, so a request without one
  // passes some other header instead. "Connection: close" has the server end the connection after
  // its answer, so reading to the end finishes.
  std::string request(const std::string& target, const std::string& method = "GET",
                      const std::string& host_lines = "") {
    const std::string hosts = host_lines.empty() ? "Host: " + server_->host() + "\r\n" : host_lines;
    return method + " " + target + " HTTP/1.1\r\n" + hosts + "Connection: close\r\n\r\n";
  }
  Reply get(const std::string& asset, const std::string& method = "GET") {
    return send_request(port_, request("/" + session_ + "/" + asset, method));
  }

  vorlane_testing::TestFolder folder_;
  std::vector<AssetFile> files_;
  std::unique_ptr<ModuleAssetServer> server_;
  int port_ = 0;
  std::string session_;
};

std::string upper(std::string text) {
  // Taking unsigned char matters because std::toupper is undefined for negative char values.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST_F(ModuleAssetServerTest, StatusTable) {
  struct Case {
    std::string request;
    int status;
  };
  const std::string s = "/" + session_ + "/";
  const std::string port = std::to_string(port_);
  std::string plain = session_;
  // The same id without its dashes. Like the upper-case form, it still reads as a UUID but is not
  // the session's exact spelling, so the table expects 410 and not the 404 given to "not-a-uuid".
  std::erase(plain, '-');
  // A wrong host or method gives 403, a target that names no servable asset 404, a UUID without a
  // session 410, and a listed file that no longer matches the manifest 409. The script and style
  // sheet are listed too, yet give 404: they are handed out by payload() and not over HTTP. An
  // encoded slash, %2F, is decoded before the lookup, so the first two rows reach the same file.
  const Case cases[] = {
      {request(s + "payload/img/a.png"), 200},
      {request(s + "payload%2Fimg%2Fa.png"), 200},
      {request(s + "payload/img/a.png", "HEAD"), 200},
      {request(s + "payload/img/a.png", "GET", "Host: localhost:" + port + "\r\n"), 403},
      {request(s + "payload/img/a.png", "GET", "X-None: 1\r\n"), 403},
      {request(s + "payload/img/a.png", "GET", "Host: 127.0.0.1\r\n"), 403},
      {request(s + "payload/img/a.png", "POST"), 403},
      {request(s + "payload/img/a.png", "OPTIONS"), 403},
      // The shared head reader refuses a repeated Host before any handler,
      // as HTTP requires of a server.
      {request(s + "payload/img/a.png", "GET",
               "Host: " + server_->host() + "\r\nHost: " + server_->host() + "\r\n"),
       400},
      {request("/"), 404},
      {request("/" + session_), 404},
      {request("/not-a-uuid/payload/img/a.png"), 404},
      {request(s + "payload/img/a.png?x=1"), 404},
      {request(s + "payload/img/a.png#x"), 404},
      {request(s + "frame"), 404},
      {request(s + "payload/panel.js"), 404},
      {request(s + "payload/style.css"), 404},
      {request(s + "payload/style%2Ecss"), 404},
      {request(s + "payload/missing.png"), 404},
      {request(s + "payload/%FF.png"), 404},
      {request("/" + upper(session_) + "/payload/img/a.png"), 410},
      {request("/" + plain + "/payload/img/a.png"), 410},
      {request("/00000000-0000-4000-8000-000000000000/payload/img/a.png"), 410},
      {request(s + "payload/size.bin"), 409},
      {request(s + "payload/hash.bin"), 409},
      {request(s + "payload/link.bin"), 409},
      {request(s + "payload/out/x.bin"), 409},
  };
  for (const auto& c : cases) {
    const Reply reply = send_request(port_, c.request);
    ASSERT_TRUE(reply.ok) << c.request;
    EXPECT_EQ(reply.status, c.status) << c.request;
    // Refusals must have neither a body nor a content type. The 200 rows are left out, as the HEAD
    // one has an empty body as well.
    if (c.status != 200) {
      EXPECT_EQ(reply.body, "") << c.request;
      EXPECT_EQ(reply.header("Content-Type"), "<none>") << c.request;
    }
  }
}

// The head's header lines as (name, value), in the order sent.
std::vector<std::pair<std::string, std::string>> header_lines(const std::string& raw) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::size_t end = raw.find("\r\n\r\n");
  // Starts after the status line. The end found above is the CRLF that closes the last header
  // line, so after that line the position becomes end + 2 and the loop stops before the blank
  // line. The text must hold a complete head.
  for (std::size_t line = raw.find("\r\n") + 2; line < end; line = raw.find("\r\n", line) + 2) {
    const std::string text = raw.substr(line, raw.find("\r\n", line) - line);
    const std::size_t colon = text.find(": ");
    lines.emplace_back(text.substr(0, colon), text.substr(colon + 2));
  }
  return lines;
}

TEST_F(ModuleAssetServerTest, HeadersInOrderAndHeadWithoutBody) {
  // Compared as a whole list, so a header that is added, missing or moved fails the test. HEAD
  // must announce the same length of 1000 as GET although it sends no body.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "image/png"},
      {"Content-Security-Policy", "default-src 'none'; sandbox"},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cross-Origin-Resource-Policy", "cross-origin"},
      {"Access-Control-Allow-Origin", "*"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Length", "1000"},
      {"Connection", "close"}};
  for (const std::string method : {"GET", "HEAD"}) {
    Connection connection(port_);
    ASSERT_TRUE(connection.send(request("/" + session_ + "/payload/img/a.png", method)));
    const std::string raw = connection.receive_all();
    ASSERT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << method;
    EXPECT_EQ(header_lines(raw), expected) << method;
    const std::string body = raw.substr(raw.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, method == "GET" ? png_bytes() : "") << method;
  }
}

TEST_F(ModuleAssetServerTest, ListenerAndConnectionsAreCloseOnExec) {
  // A head still on its way keeps the connection open on the server's side.
  Connection connection(port_);
  ASSERT_TRUE(connection.send("GET /"));
  const auto sockets = vorlane_desktop::testing::listener_and_accepted(port_);
  // One is the listener, the other the server's end of this connection.
  EXPECT_EQ(sockets.size(), 2u);
  // A socket without the flag would stay open in a program started with exec.
  for (const int fd : sockets) EXPECT_TRUE(vorlane_desktop::testing::close_on_exec(fd)) << fd;
}

TEST_F(ModuleAssetServerTest, ContentTypesFollowTheExactExtension) {
  EXPECT_EQ(get("payload/img/a.png").header("Content-Type"), "image/png");
  // The extension is matched by case, so PNG is not png and falls back to the generic type.
  EXPECT_EQ(get("payload/BIG.PNG").header("Content-Type"), "application/octet-stream");
  // A name with no dot counts as its own extension, so "woff2" is served as a font.
  const Reply font = get("woff2");
  EXPECT_EQ(font.header("Content-Type"), "font/woff2");
  EXPECT_EQ(font.body, "font");
}

TEST_F(ModuleAssetServerTest, RevocationCutsARunningTransferAndAnswers410) {
  // Must be well above what the socket buffers hold; otherwise the server could have sent the
  // whole file before the revocation and nothing would be left to cut.
  const std::string big(32u << 20, 'x');
  std::vector<AssetFile> files = {{"payload/panel.js", "x"}, {"payload/big.bin", big}};
  const auto root = folder_.path() / "big";
  testing::write_files(root, files);
  auto registered =
      server_->register_installed(testing::lease_for(testing::manifest_for(files), root),
                                  testing::manifest_for(files), testing::kOrigin);
  ASSERT_TRUE(registered) << registered.error();
  Connection connection(port_);
  ASSERT_TRUE(connection.send(request("/" + registered->session_id + "/payload/big.bin")));
  // Blocks until the head and the first bytes have arrived.
  const std::string first = connection.receive_some();
  ASSERT_TRUE(first.starts_with("HTTP/1.1 200 ")) << first.substr(0, 100);
  server_->revoke(registered->session_id);
  const std::string rest = connection.receive_all();
  // The sum includes the response head, so a total below the size of the body alone proves that
  // the body was cut short.
  EXPECT_LT(first.size() + rest.size(), big.size());
  EXPECT_EQ(send_request(port_, request("/" + registered->session_id + "/payload/big.bin")).status,
            410);
  const auto payload = server_->payload(registered->session_id);
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().code, "module_asset_invalid");
  // Another session is untouched, and revoking twice changes nothing.
  server_->revoke(registered->session_id);
  EXPECT_EQ(get("payload/img/a.png").status, 200);
}

TEST_F(ModuleAssetServerTest, SeventeenthRegistrationIsRefusedUntilOneIsRevoked) {
  const std::vector<AssetFile> files = {{"payload/panel.js", "x"}};
  const auto root = folder_.path() / "small";
  testing::write_files(root, files);
  const auto staged = testing::staged_for(testing::manifest_for(files), root);
  // The session from SetUp takes the first of the 16 places, so the loop starts at 1 and adds 15.
  std::vector<std::string> ids = {session_};
  for (int i = 1; i < 16; ++i) {
    auto registered = server_->register_staged(staged, testing::kOrigin);
    ASSERT_TRUE(registered) << i << registered.error();
    ids.push_back(registered->session_id);
  }
  auto refused = server_->register_staged(staged, testing::kOrigin);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "module_session_limit");
  EXPECT_EQ(refused.error().message, "Слишком много UI-сессий");
  // Revoking an id that has no session frees no place, so the next registration is still refused.
  server_->revoke("00000000-0000-4000-8000-000000000000");
  EXPECT_FALSE(server_->register_staged(staged, testing::kOrigin));
  server_->revoke(ids[5]);
  EXPECT_TRUE(server_->register_staged(staged, testing::kOrigin));
  std::ranges::sort(ids);
  // Sorting puts equal ids side by side, so finding no equal neighbours means that all 16 are
  // distinct.
  EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());
}

}  // namespace
}  // namespace vorlane_desktop::module_assets
