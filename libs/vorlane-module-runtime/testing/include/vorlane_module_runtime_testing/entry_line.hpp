#pragma once

#include <string>

namespace vorlane_module_runtime_testing {

// One "entry" record line of a records batch, its article and its one
// headword named `id` (lower-case, so it is its own search form);
// `extra` is added to the body as given (",\"package_progress\":{...}").
inline std::string entry_line(const std::string& id, const std::string& extra = "") {
  return R"({"type":"entry","body":{"source_id":")" + id +
         R"(","parent_source_id":null,"source_name":"a.dsl","source_line":1,)"
         R"("raw_headwords":[")" +
         id + R"("],"headwords":[{"text":")" + id + R"(","search_form":")" + id +
         R"(","kind":"primary"}],"display_headword":")" + id +
         R"(","html":"<b>x</b>","zones":[],"links":[],"resource_keys":[],"source_fingerprint":"f")" +
         extra + "}}";
}

}  // namespace vorlane_module_runtime_testing
