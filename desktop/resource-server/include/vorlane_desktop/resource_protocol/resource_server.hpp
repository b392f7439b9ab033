#pragma once

#include <memory>
#include <string>

#include "vorlane_desktop/loopback_http/loopback_server.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::resource_protocol {

// The loopback HTTP/1.1 server of article resources:
// http://127.0.0.1:<port>/<article token>/<resource id>, GET and HEAD, one
// byte range per request. It answers only requests whose Host header is
// exactly its own address, reads the raw request target (nothing is
// percent-decoded), and serves a resource only while its article's lease
// admits it. Every answer says nosniff and carries a sandboxing content
// security policy, so that no resource opened by its address can run script
// under the server's origin.
//
// It runs on `loopback_http::LoopbackServer`, whose four threads serve any
// number of connections, so a page's many kept-alive connections and slow or
// flooding local clients keep no request waiting. Not copyable; dropping it
// closes every connection and joins every thread.
class ResourceServer {
 public:
  struct Started;

  // Listens on 127.0.0.1 with a port the system chooses and answers the
  // server with `library` bound to its base URL. Fails with
  // resource_transport_failed "Не удалось открыть локальные ресурсы" when
  // the listener cannot be opened, or with the refusal of the base.
  [[nodiscard]] static vorlane_model::error::Result<Started> start(
      vorlane_host::library::LibraryService library);
  // The start-up's form: the reader of the open engine, bound as above.
  [[nodiscard]] static vorlane_model::error::Result<Started> start(const vorlane_host::Host& host);

  ResourceServer(const ResourceServer&) = delete;
  ResourceServer& operator=(const ResourceServer&) = delete;
  ~ResourceServer() = default;

  // "http://127.0.0.1:<port>/".
  [[nodiscard]] const std::string& base() const { return base_; }

 private:
  ResourceServer() = default;

  std::string base_;
  std::unique_ptr<loopback_http::LoopbackServer> server_;
};

struct ResourceServer::Started {
  std::unique_ptr<ResourceServer> server;
  vorlane_host::library::LibraryService library;
};

}  // namespace vorlane_desktop::resource_protocol
