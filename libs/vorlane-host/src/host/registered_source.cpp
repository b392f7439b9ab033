#include "vorlane_host/host/registered_source.hpp"

#include "engine_files.hpp"

namespace vorlane_host {

Workspace& Workspace::operator=(Workspace&& other) noexcept {
  if (this == &other) return *this;
  remove();
  path_ = std::exchange(other.path_, {});
  return *this;
}

Workspace::~Workspace() {
  remove();
}

void Workspace::remove() {
  if (path_.empty()) return;
  // Best effort: a folder that cannot go now is swept at the next opening.
  (void)files::remove_tree(path_);
  path_.clear();
}

}  // namespace vorlane_host
