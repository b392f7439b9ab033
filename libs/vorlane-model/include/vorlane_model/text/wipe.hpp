#pragma once

#include <string>

namespace vorlane_model::text {

// Overwrites every byte the string holds, its spare capacity included, with
// zeros that the compiler may not leave out, and empties it: for a text that
// carried a secret (a ZIP password) once the secret has been used, so that
// freeing it leaves no copy in memory.
void wipe(std::string& text);

}  // namespace vorlane_model::text
