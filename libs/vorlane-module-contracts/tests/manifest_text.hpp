/*
 * Builds manifest documents for the tests by joining raw JSON fragments, without parsing or
 * checking them. Members stay in insertion order and may repeat, and the editing methods return
 * the object itself so calls can be chained before text() produces the document.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorlane_module_contracts::testing {

// A manifest document as its members' raw JSON texts, so that tests can
// repeat, drop or misspell keys.
struct ManifestText {
  std::vector<std::pair<std::string, std::string>> members;

  // The nine required members of a valid UI module.
  static ManifestText minimal_ui() {
    return {{
        {"manifest_version", "1"},
        {"module_id", R"("ru.brindlow.reader")"},
        {"version", R"("1.4.0")"},
        {"kind", R"("ui")"},
        {"target", R"("any")"},
        {"requires", R"({"host_api":"^1.0","ui_sdk":"^1"})"},
        {"entrypoint", R"("payload/panel.js")"},
        {"files", R"([{"path":"payload/panel.js","bytes":12,"sha256":")" + std::string(64, '0') +
                      R"(","executable":false}])"},
        {"provenance", R"({"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"})"},
    }};
  }

  // Replaces the first member of that name where it stands, so the key order is kept, or appends a
  // new one if there is none.
  ManifestText& set(const std::string& key, std::string json) {
    for (auto& [name, value] : members) {
      if (name == key) {
        value = std::move(json);
        return *this;
      }
    }
    members.emplace_back(key, std::move(json));
    return *this;
  }
  // Appends without looking for an existing key, which is how tests get duplicates.
  ManifestText& add(std::string key, std::string json) {
    members.emplace_back(std::move(key), std::move(json));
    return *this;
  }
  // Removes every copy of the key; an absent key is no error.
  ManifestText& drop(const std::string& key) {
    std::erase_if(members, [&key](const auto& member) { return member.first == key; });
    return *this;
  }

  [[nodiscard]] std::string text() const {
    std::string out = "{";
    for (const auto& [name, value] : members) {
      if (out.size() > 1) out += ",";
      out += "\"" + name + "\":" + value;
    }
    return out + "}";
  }
};

}  // namespace vorlane_module_contracts::testing
