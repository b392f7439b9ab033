/*
 * Builds the error texts for a command argument that cannot be read. The two reason functions give
 * the inner sentence, such as "command save missing required key request", which invalid_args
 * takes as its reason and puts behind the key and command names.
 */
#include "vorlane_desktop/dispatch/command_argument.hpp"

namespace vorlane_desktop::dispatch {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return text;
}

}  // namespace vorlane_desktop::dispatch
