// The program with the real page whose catalog refreshes also trust the
// certificate authority in the PEM file that VORLANE_TEST_CATALOG_CA names:
// the page tests' loopback catalog host has a certificate of its own.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vorlane_desktop/shell/run.hpp"
#include "vorlane_page_assets.hpp"

int main(int argc, char** argv) {
  vorlane_desktop::ProgramOptions options;
  options.page = &vorlane_page_assets();
  if (const char* authority = std::getenv("VORLANE_TEST_CATALOG_CA")) {
    std::ostringstream pem;
    pem << std::ifstream(authority).rdbuf();
    vorlane_http::ClientOptions client;
    client.test_ca_pem = pem.str();
    options.catalog_client = std::move(client);
  }
  return vorlane_desktop::main(argc, argv, options);
}
