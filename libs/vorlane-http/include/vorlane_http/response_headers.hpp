#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlane_http {

// The header lines of one response head, in the order received, values
// trimmed of surrounding blanks.
class ResponseHeaders {
 public:
  // Takes one raw header line ("Name: value\r\n"); lines without a colon are
  // ignored, like the status line.
  void add_line(std::string_view line);
  void clear() { fields_.clear(); }

  // The first value of the header `name`, names compared without case.
  [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const;
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& fields() const {
    return fields_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace vorlane_http
