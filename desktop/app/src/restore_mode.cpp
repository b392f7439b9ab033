#include "vorlane_desktop/shell/restore_mode.hpp"

#include "vorlane_host/profile/restore.hpp"

namespace vorlane_desktop::shell {

int run_restore_mode(const RestoreProfile& paths, std::ostream& err) {
  // The paths go over as given: the restore checks them itself.
  auto restored =
      vorlane_host::profile_upgrade::restore_profile_backup(paths.profile, paths.backup);
  if (restored) return kExitSuccess;
  err << restored.error().text() << '\n' << std::flush;
  return kExitFailure;
}

}  // namespace vorlane_desktop::shell
