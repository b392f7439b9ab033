/*
 * Gives `Framework::clipboard` a body that reads nothing and fails with `clipboard_unavailable`,
 * whose text asks for a copied file path or dictionary link.
 */
#include "vorlane_desktop/app/framework.hpp"

namespace vorlane_desktop::app {

vorlane_model::error::AppError clipboard_unavailable() {
  return vorlane_model::error::AppError("clipboard_unavailable",
                                        "Скопируйте путь к файлу или ссылку на словарь");
}

vorlane_model::error::Result<ClipboardContent> Framework::clipboard() {
  return std::unexpected(clipboard_unavailable());
}

}  // namespace vorlane_desktop::app
