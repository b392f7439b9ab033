#pragma once

#include <filesystem>

#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_host {

// A locked, prepared profile as the engine takes it over: its absolute
// folder and the two lock descriptors (the profile's own `host.lock` and the
// transition lock beside it). The descriptors stay open, and the profile
// locked, for as long as anything holds the engine's shared state.
struct ProfileHandle {
  std::filesystem::path root;
  vorlane_model::fs::UniqueFd host_lock;
  vorlane_model::fs::UniqueFd transition_lock;
};

}  // namespace vorlane_host
