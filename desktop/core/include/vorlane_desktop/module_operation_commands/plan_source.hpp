#pragma once

#include <string>
#include <variant>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/update_request.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_desktop::module_operation_commands {

// The data of `plan_module_update`: which change of the module set to plan,
// or which reviewed plan to drop.
struct PlanSource {
  // A version change or update through the resolver; with `rollback` over
  // the stored versions only.
  struct Version {
    vorlane_module_contracts::manifest::UpdateRequest request;
    bool rollback = false;

    friend bool operator==(const Version&, const Version&) = default;
  };
  // The module (with `cascade` also what then depends on nothing) taken out
  // of the active set.
  struct Disable {
    vorlane_module_contracts::manifest::ModuleId module_id;
    bool cascade = false;

    friend bool operator==(const Disable&, const Disable&) = default;
  };
  // A newer catalog version of a stored module fetched into the store.
  struct Refresh {
    vorlane_module_contracts::manifest::ModuleId module_id;
    vorlane_module_contracts::semver::Version version;

    friend bool operator==(const Refresh&, const Refresh&) = default;
  };
  // The reviewed plan stored under `token` dropped.
  struct Discard {
    std::string token;

    friend bool operator==(const Discard&, const Discard&) = default;
  };

  std::variant<Version, Disable, Refresh, Discard> kind;

  friend bool operator==(const PlanSource&, const PlanSource&) = default;
};

}  // namespace vorlane_desktop::module_operation_commands

namespace vorlane_model::json {

// Internally tagged by "kind" ("version", "disable", "refresh", "discard"),
// the other keys those of the kind in the order above; unknown keys are
// ignored, a repeated key is refused. Also an array whose first element is
// the kind and the rest its values in order. Anything else fails with
// "internally tagged enum PlanSource"; a kind's body that does not read
// names "struct variant PlanSource::Version" (and so on).
template <>
struct Codec<vorlane_desktop::module_operation_commands::PlanSource> {
  static JsonResult<vorlane_desktop::module_operation_commands::PlanSource> read(const Node& node);
};

}  // namespace vorlane_model::json
