/*
 * Runs the request head functions on plain strings, with no socket involved. head_end finds where
 * a head stops, parse_request_head turns it into a Request or a Refusal with a status, and
 * split_first_segment and is_read_of then judge the target, method and Host. The tables fix the
 * status for malformed and oversized heads and tell which requests end the connection.
 */
#include "vorlane_desktop/loopback_http/request_head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorlane_desktop::loopback_http {
namespace {

// A parsed Request has no status of its own; 200 merely stands for "accepted" in the table.
int status_of(const std::string& head) {
  const auto parsed = parse_request_head(head);
  return std::holds_alternative<Request>(parsed) ? 200 : std::get<Refusal>(parsed).status;
}

std::string lines(std::size_t count, const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += line;
  return out;
}

TEST(RequestHeadTest, RefusalTable) {
  struct Case {
    std::string head;
    int status;
  };
  const std::string get = "GET /a HTTP/1.1\r\n";
  // POST parses, since refusing it is left to is_read_of, while an unknown or lower-case method
  // gives 400. A slash and kMaxTargetBytes - 1 letters are exactly the longest target allowed; one
  // letter more gives 414. In the last row each line is 6 bytes, so the division drops at most 5,
  // and the request line's 17 bytes carry the head past its limit.
  const Case cases[] = {
      {get + "Host: h\r\n\r\n", 200},
      {"HEAD /a HTTP/1.0\r\n\r\n", 200},
      {"POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 200},
      {"BREW /a HTTP/1.1\r\n\r\n", 400},
      {"get /a HTTP/1.1\r\n\r\n", 400},
      {"GET /a HTTP/2\r\n\r\n", 400},
      {"GET  HTTP/1.1\r\n\r\n", 400},
      {"GET /a\tb HTTP/1.1\r\n\r\n", 400},
      {"GET /a\r\n\r\n", 400},
      {get + "Host: h\r\nhost: h\r\n\r\n", 400},
      {get + "Host : h\r\n\r\n", 400},
      {get + ": h\r\n\r\n", 400},
      {get + "NoColon\r\n\r\n", 400},
      {get + "A: 1\r\n folded\r\n\r\n", 400},
      {get + "A: 1\n2\r\n\r\n", 400},
      {"GET /" + std::string(kMaxTargetBytes - 1, 'a') + " HTTP/1.1\r\n\r\n", 200},
      {"GET /" + std::string(kMaxTargetBytes, 'a') + " HTTP/1.1\r\n\r\n", 414},
      // Past the head's limit with no line end: the target is too long.
      {"GET /" + std::string(kMaxHeadBytes, 'a'), 414},
      {get + lines(kMaxHeaderCount, "A: 1\r\n") + "\r\n", 200},
      {get + lines(kMaxHeaderCount + 1, "A: 1\r\n") + "\r\n", 431},
      {get + "A: " + std::string(kMaxHeaderBytes, 'v') + "\r\n\r\n", 431},
      // Past the head's limit with no end: too many header bytes.
      {get + lines(kMaxHeadBytes / 6, "A: 1\r\n"), 431},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_of(c.head), c.status) << c.head.substr(0, 80);
  }
}

TEST(RequestHeadTest, FieldsAsReceived) {
  const std::string head =
      "GET /t/%41?q HTTP/1.1\r\nhost:  127.0.0.1:80 \t\r\nRange: bytes=0-1\r\n"
      "Connection: keep-alive, Close\r\n\r\nGET /next";
  // The offset lies just after the blank line, so the head passed to the parser includes that line
  // and the rest is the start of the next request.
  const auto end = head_end(head);
  ASSERT_TRUE(end);
  EXPECT_EQ(head.substr(*end), "GET /next");
  const auto parsed = parse_request_head(head.substr(0, *end));
  ASSERT_TRUE(std::holds_alternative<Request>(parsed));
  const Request& request = std::get<Request>(parsed);
  EXPECT_EQ(request.method, "GET");
  // The target stays as sent: %41 is not decoded and the query is not cut off.
  EXPECT_EQ(request.target, "/t/%41?q");
  // Names match in any case, and spaces and tabs around the value are trimmed.
  EXPECT_EQ(request.header("HOST"), "127.0.0.1:80");
  EXPECT_EQ(request.header("range"), "bytes=0-1");
  EXPECT_EQ(request.header("Cookie"), std::nullopt);
  // "Close" counts although it is capitalised and second in the list.
  EXPECT_TRUE(request.close);
}

TEST(RequestHeadTest, WhatEndsTheConnection) {
  struct Case {
    std::string head;
    bool close;
  };
  // HTTP/1.0 closes by default. A request that announces a body is accepted but ends the
  // connection, because the body's bytes would otherwise be taken for the next head; a length of 0
  // leaves nothing behind.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_request_head(c.head);
    ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << c.head;
    EXPECT_EQ(std::get<Request>(parsed).close, c.close) << c.head;
  }
  // Without the blank line the head is incomplete, and the empty result says so.
  EXPECT_EQ(head_end("GET / HTTP/1.1\r\nA: 1\r\n"), std::nullopt);
}

TEST(RequestHeadTest, TargetSplitAtTheSecondSlash) {
  using Parts = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(split_first_segment("/a/b/c"), (Parts{"a", "b/c"}));
  // Two slashes are enough for a split, so either part may be empty; "/a" has no second slash and
  // gives nothing.
  EXPECT_EQ(split_first_segment("//"), (Parts{"", ""}));
  EXPECT_EQ(split_first_segment("/a"), std::nullopt);
  EXPECT_EQ(split_first_segment("a/b"), std::nullopt);
  EXPECT_EQ(split_first_segment(""), std::nullopt);
}

TEST(RequestHeadTest, OnlyAReadOfThisHostIsAnswered) {
  const auto request = [](std::string method, std::vector<std::pair<std::string, std::string>> h) {
    return Request{std::move(method), "/", std::move(h), false};
  };
  // The header name matches in any case, but the value must equal the host with its port, and a
  // missing Host is a no.
  EXPECT_TRUE(is_read_of(request("GET", {{"host", "127.0.0.1:80"}}), "127.0.0.1:80"));
  EXPECT_TRUE(is_read_of(request("HEAD", {{"Host", "127.0.0.1:80"}}), "127.0.0.1:80"));
  EXPECT_FALSE(is_read_of(request("POST", {{"Host", "127.0.0.1:80"}}), "127.0.0.1:80"));
  EXPECT_FALSE(is_read_of(request("GET", {{"Host", "localhost:80"}}), "127.0.0.1:80"));
  EXPECT_FALSE(is_read_of(request("GET", {}), "127.0.0.1:80"));
}

}  // namespace
}  // namespace vorlane_desktop::loopback_http
