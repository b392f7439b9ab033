#pragma once

#include "vorlane_desktop/dispatch/body_table.hpp"

namespace vorlane_desktop::working_folder {

// The settings panel's three commands, over the `WorkingFolder` of the
// shared state:
//   working_folder         (inline) the working folder as a PathChoice
//   choose_working_folder  (task)   the folder dialog, opened there; null
//                                   when the user cancels
//   move_working_folder    (task, the move on the blocking pool) moves the
//                                   profile into the folder of the request's
//                                   native path; true moved, false there
//                                   already; needs the open engine
//                                   (`commands::LibraryAccess`)
void add_working_folder_commands(dispatch::BodyTable& table);

// The dialog's title.
inline constexpr const char* kChooseFolderTitle = "Выберите рабочую папку Vorlane";

}  // namespace vorlane_desktop::working_folder
