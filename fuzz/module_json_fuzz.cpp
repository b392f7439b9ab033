// The strict reader of signed module documents: the value stage alone and
// the records read through it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_module_contracts/manifest/module_catalog_snapshot.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/json/parse.hpp"

namespace {

using vorlane_model::json::Value;
namespace json = vorlane_modules::json;

template <class T>
void check_failure_shape(const vorlane_model::error::Result<T>& result) {
  if (result) return;
  VORLANE_FUZZ_CHECK(result.error().code == json::kJsonInvalidCode);
  VORLANE_FUZZ_CHECK(result.error().message == json::kSyntaxMessage ||
                     result.error().message == json::kContractMessage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse<Value>(text);
  check_failure_shape(value);
  if (value) {
    VORLANE_FUZZ_CHECK(value->is_discarded() == false);
    // A strict value written out compactly reads back as the same value.
    auto again = json::parse<Value>(value->dump());
    VORLANE_FUZZ_CHECK(again && *again == *value);
  } else {
    VORLANE_FUZZ_CHECK(value.error().message == json::kSyntaxMessage);
  }
  auto manifest = json::parse<vorlane_module_contracts::manifest::ModuleManifestV1>(text);
  check_failure_shape(manifest);
  VORLANE_FUZZ_CHECK(!manifest || value);
  auto catalog = json::parse<vorlane_module_contracts::manifest::ModuleCatalogSnapshot>(text);
  check_failure_shape(catalog);
  VORLANE_FUZZ_CHECK(!catalog || value);
  // Syntax is judged before the record: a failed value fails every record the same way.
  if (!value) VORLANE_FUZZ_CHECK(!catalog && catalog.error() == value.error());
  return 0;
}
