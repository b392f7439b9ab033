#pragma once

namespace vorlane_host::profile_upgrade {

// What the transition recovery does, given which of the three folders of an
// interrupted restore exist. A restore passes through "profile and staged
// copy" (journal written), "staged copy and preserved profile" (first rename
// done) and "profile and preserved" (second rename done); every other
// combination means someone moved folders by hand, and only a missing staged
// copy with the old profile set aside can be undone safely.
enum class RecoveryAction {
  inconsistent,        // stop; the journal stays for the user
  put_back_preserved,  // preserved -> profile
  move_staged_in,      // staged -> profile
  nothing_to_move,     // the swap had finished
  swap,                // profile -> preserved, then staged -> profile
};

[[nodiscard]] constexpr RecoveryAction recovery_action(bool profile, bool staged, bool preserved) {
  if (profile) {
    if (staged) return preserved ? RecoveryAction::inconsistent : RecoveryAction::swap;
    return preserved ? RecoveryAction::nothing_to_move : RecoveryAction::inconsistent;
  }
  if (staged) return preserved ? RecoveryAction::move_staged_in : RecoveryAction::inconsistent;
  return preserved ? RecoveryAction::put_back_preserved : RecoveryAction::inconsistent;
}

}  // namespace vorlane_host::profile_upgrade
