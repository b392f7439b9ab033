/*
 * Handles one announced batch: checks that its ordinal is the next in line, consumes it into the
 * sink, then acknowledges it. `last_ordinal_` persists between calls, so one handler has to see
 * the batches in order.
 */
#include "vorlane_module_runtime/outbox/artifact_handler.hpp"

#include <limits>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/outbox/consume.hpp"

namespace vorlane_module_runtime::outbox {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::OutboxRefV1;

Result<void> ArtifactHandler::operator()(const vorlane_model::json::Value& body,
                                         protocol::HostWriter& writer) {
  VORLANE_ASSIGN_OR_RETURN(const auto ref, vorlane_model::json::from_value<OutboxRefV1>(body));
  if (last_ordinal_ == std::numeric_limits<std::uint64_t>::max()) {
    return fail("worker_sequence_invalid", "Исчерпан ordinal");
  }
  // With 2 stored, only the exact text "3" passes; "03" or a repeated "2" is refused.
  ++last_ordinal_;
  if (ref.ordinal != std::to_string(last_ordinal_)) {
    return fail("worker_sequence_invalid", "Нарушен порядок batch");
  }
  VORLANE_TRY(consume(folders_, ref, sink_, cancel_, canary_budget_));
  // Reached only when consuming succeeded, so a failed batch gets no ack.
  return writer.send("ack", ref.ordinal);
}

}  // namespace vorlane_module_runtime::outbox
