#pragma once

#include <string>

#include "quillet/mdd/mdd_file.hpp"

namespace quillet_testing {

// All bytes of one MDD resource, streamed into memory; for tests that compare
// a small resource with what was written.
[[nodiscard]] quillet::Result<std::string> resource_bytes(
    const quillet::mdd::MddResourceSpan& span);

}  // namespace quillet_testing
