/*
 * Turns a Response into the text of an HTTP/1.1 answer up to and including the blank line that
 * ends the head; the body is not written here. status_only makes the bare Response that refusals
 * elsewhere start from.
 */
#include <string_view>

#include "vorlane_desktop/loopback_http/response.hpp"

namespace vorlane_desktop::loopback_http {
namespace {

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    // Any other status keeps its own number and borrows this text: 500 fits it, while 301 would go
    // out as "301 Internal Server Error". Add a case before using a new status.
    default:
      return "Internal Server Error";
  }
}

void add(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

}  // namespace

Response status_only(int status) {
  Response response;
  response.status = status;
  return response;
}

std::string response_head(const Response& response, const Headers& fixed, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason(response.status);
  out += "\r\n";
  // Nothing is merged, so a name found in both lists goes out twice.
  for (const auto& [name, value] : response.headers) add(out, name, value);
  for (const auto& [name, value] : fixed) add(out, name, value);
  add(out, "Content-Length", std::to_string(response.body_length()));
  if (close) add(out, "Connection", "close");
  out += "\r\n";
  return out;
}

}  // namespace vorlane_desktop::loopback_http
