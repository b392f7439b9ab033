// The program with the real page whose catalog refreshes also trust the
// certificate authority in the PEM file that VORLANE_TEST_CATALOG_CA names:
// the page tests' loopback catalog host has a certificate of its own. Its
// shell's document keeps a copy of the bridge for the tests' own commands.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vorlane_desktop/shell/run.hpp"
#include "vorlane_page_assets.hpp"

int main(int argc, char** argv) {
  vorlane_desktop::ProgramOptions options;
  options.page = &vorlane_page_assets();
  // The page takes the bridge away from every script as it starts; the
  // tests send their own commands through this copy, kept before it does.
  options.page_scripts = {"window.__VORLANE_TEST_IPC__ = window.__VORLANE_IPC__;"};
  if (const char* authority = std::getenv("VORLANE_TEST_CATALOG_CA")) {
    std::ostringstream pem;
    pem << std::ifstream(authority).rdbuf();
    vorlane_http::ClientOptions client;
    client.test_ca_pem = pem.str();
    options.catalog_client = std::move(client);
  }
  return vorlane_desktop::main(argc, argv, options);
}
