// The program with the real page whose Core updates come from the channel
// that the test names in its environment, since `vorlane` has its channel
// and key fixed when it is built:
//   VORLANE_TEST_CORE_CHANNEL  the channel's https base ("…/Vorlane/core/qa/")
//   VORLANE_TEST_CORE_KEY      the Base64 of the updater's minisign public key file
//   VORLANE_TEST_CORE_CA       a PEM file of the authority the loopback channel's
//                              certificate comes from
//   VORLANE_TEST_ARGUMENTS     a file where the program writes its arguments,
//                              "argument <text>" a line, so a test can tell
//                              that a restart passed them on
// The installation is found from the program's own path, as in `vorlane`.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vorlane_desktop/core_update_runtime/update_settings.hpp"
#include "vorlane_desktop/shell/run.hpp"
#include "vorlane_page_assets.hpp"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

vorlane_desktop::core_update_runtime::UpdateSettings core_updates() {
  vorlane_desktop::core_update_runtime::UpdateSettings settings;
  settings.channel = environment("VORLANE_TEST_CORE_CHANNEL");
  settings.public_key = environment("VORLANE_TEST_CORE_KEY");
  settings.online = true;
  if (const std::string authority = environment("VORLANE_TEST_CORE_CA"); !authority.empty()) {
    std::ostringstream pem;
    pem << std::ifstream(authority).rdbuf();
    settings.test_ca_pem = pem.str();
  }
  return settings;
}

void record_arguments(int argc, char** argv) {
  const std::string record = environment("VORLANE_TEST_ARGUMENTS");
  if (record.empty()) return;
  std::ofstream out(record, std::ios::binary | std::ios::trunc);
  for (int at = 1; at < argc; ++at) out << "argument " << argv[at] << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  record_arguments(argc, argv);
  vorlane_desktop::ProgramOptions options;
  options.page = &vorlane_page_assets();
  options.core_updates = core_updates();
  return vorlane_desktop::main(argc, argv, options);
}
