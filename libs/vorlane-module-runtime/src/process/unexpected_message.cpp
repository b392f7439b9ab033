/*
 * Builds the protocol error for a worker message that the host does not recognise.
 */
#include "vorlane_module_runtime/process/unexpected_message.hpp"

namespace vorlane_module_runtime::process {

vorlane_model::error::AppError unexpected_message() {
  return {"worker_protocol_invalid", "Неизвестное сообщение worker"};
}

}  // namespace vorlane_module_runtime::process
