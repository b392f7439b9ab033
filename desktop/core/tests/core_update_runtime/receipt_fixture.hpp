#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"

namespace vorlane_desktop::core_update_runtime::testing {

// A receipt written by hand in the compact form, keys in their order: one
// module in the plan, descriptor bytes "{}" and the bytes 0 and 255, a
// backup of one file.
inline std::string receipt_json(std::string_view state = "awaiting_boot",
                                std::string_view error = "null") {
  return R"({"id":"0b7e4c1d-2f3a-4b5c-9d6e-7f8091a2b3c4","state":")" + std::string(state) +
         R"(","plan":{"previous_build_id":"qa/0.4.20/)" + std::string(40, 'a') +
         R"(","next_build_id":"qa/0.5.0/)" + std::string(40, 'b') +
         R"(","previous_version":"0.4.20","next_version":"0.5.0","registry_revision":7,)"
         R"("module_set":{"vorlane.dsl":{"id":"vorlane.dsl","version":"1.2.0","target":"any",)"
         R"("archive_sha256":")" +
         std::string(64, 'c') +
         R"("}},"download_bytes":1000},"next":{"bytes":[123,125],"signature":[115,105,103]},)"
         R"("previous":{"bytes":[0,255],"signature":[]},)"
         R"("backup":{"encoding":"unix_bytes","value":"L2RhdGEvcHJvZmlsZS5iYWNrdXBzL2Ix"},)"
         R"("backup_receipt":{"backup_id":"b1","created_unix_seconds":"1700000000",)"
         R"("core_version":"0.4.20","library_schema":2,"user_schema":1,"files":[{"relative_path":)"
         R"({"encoding":"unix_bytes","value":"bGlicmFyeS5zcWxpdGU="},"bytes":12,"sha256":")" +
         std::string(64, 'd') +
         R"("}],"packages":[],"modules":[{"id":"vorlane.dsl","version":"1.1.0","target":"any",)"
         R"("archive_sha256":")" +
         std::string(64, 'e') + R"("}]},"error":)" + std::string(error) + "}";
}

// A whole file's bytes, empty when it cannot be opened.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline RecoveryReceipt sample_receipt(std::string_view state = "awaiting_boot") {
  auto receipt = parse_receipt(receipt_json(state));
  if (!receipt) std::abort();
  return std::move(*receipt);
}

}  // namespace vorlane_desktop::core_update_runtime::testing
