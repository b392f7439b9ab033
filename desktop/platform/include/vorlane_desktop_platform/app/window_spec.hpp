#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlane_desktop::platform {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// What a window is made from. Sizes are logical pixels. The window keeps the
// system's own title bar.
struct WindowSpec {
  std::string label;  // unique; permissions are bound to it
  std::string title;
  WindowSize size{1280, 840};
  std::optional<WindowSize> minimum_size;
  std::string content_path = "index.html";  // below vorlane://app/
  // Run in the top frame of the embedded page at document start, after the
  // bridge and before the page's own scripts, in this order.
  std::vector<std::string> init_scripts;
};

}  // namespace vorlane_desktop::platform
