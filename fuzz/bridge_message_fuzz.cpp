// The page's command messages, as the desktop layer reads them before any
// command sees them. Whatever the bytes, reading ends in a message or a
// refusal, and the gate either passes a call with object arguments carrying
// the window's token or refuses it with a plain text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop_platform/bridge/command_gate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace platform = vorlane_desktop::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = platform::parse_bridge_message(text);
  if (!message) return 0;
  platform::PermissionCheck permitted = [](std::string_view key, std::string_view window) {
    return window == "main" && key.size() % 2 == 0;
  };
  platform::CallSource source{"main", "vorlane://app/index.html", "token-of-the-window"};
  auto refused = platform::gate_call(*message, source, permitted);
  if (!refused) {
    VORLANE_FUZZ_CHECK(message->token == "token-of-the-window");
    VORLANE_FUZZ_CHECK(message->arguments.is_object());
    VORLANE_FUZZ_CHECK(message->command.size() % 2 == 0);
  } else {
    VORLANE_FUZZ_CHECK(!refused->resolved);
    VORLANE_FUZZ_CHECK(refused->json.starts_with('"'));
  }
  return 0;
}
