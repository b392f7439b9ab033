#include "vorlane_desktop/core_update_runtime/recovery_note.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

// The way back on this platform: the updater's layout keeps the previous
// build beside the new one, named by the `previous` link.
constexpr std::string_view kWayBack =
    "Закройте Vorlane. Верните ссылку current на папку предыдущей версии (на неё указывает "
    "ссылка previous) либо распакуйте предыдущий .tar.gz в новую папку versions/. Данные "
    "профиля и modules находятся отдельно. При несовместимой схеме восстановите backup через "
    "--restore-profile; текущий профиль будет сохранён рядом. Не заменяйте каталог "
    "modules/trust старыми копиями.";

}  // namespace

std::string recovery_note_text(const RecoveryNote& note) {
  std::string text = "Vorlane: ручное восстановление Core ";
  text.append(note.installed_version)
      .append("\n\nПредыдущий подписанный артефакт: ")
      .append(note.artifact.string())
      .append("\nSHA-256: ")
      .append(note.artifact_sha256)
      .append("\nBackup профиля: ")
      .append(note.backup.string())
      .append("\n\n")
      .append(kWayBack)
      .append("\n");
  return text;
}

}  // namespace vorlane_desktop::core_update_runtime
