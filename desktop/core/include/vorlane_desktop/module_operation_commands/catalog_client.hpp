#pragma once

#include "vorlane_http/client_options.hpp"

namespace vorlane_desktop::module_operation_commands {

// What every catalog refresh builds its HTTP client from (the refresh then
// turns redirects off and sets its own time-out). The program registers
// none in the shared state, so refreshes use the client's defaults and the
// system's certificates; a test program registers one that trusts its
// loopback server's certificate authority.
struct CatalogClient {
  vorlane_http::ClientOptions defaults;
};

}  // namespace vorlane_desktop::module_operation_commands
