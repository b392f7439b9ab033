// Must not compile: a dropped result is an error, whatever the declaration
// of the function that returns it says.
#include "vorlane_model/error/app_error.hpp"

vorlane_model::error::Result<int> count();
vorlane_model::error::Result<void> save();

void drops_both() {
  count();
  save();
}
