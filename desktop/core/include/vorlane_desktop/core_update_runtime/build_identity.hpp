#pragma once

#include <string>

namespace vorlane_desktop::core_update_runtime {

// This build's identity as release descriptors name it: "qa/", the Core
// version, "/" and the 40 hexadecimal digits of the source revision.
[[nodiscard]] std::string this_build_id();

}  // namespace vorlane_desktop::core_update_runtime
