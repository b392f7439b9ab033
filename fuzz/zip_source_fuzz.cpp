// A ZIP offered for import, as any bytes in a file: staging it either
// leaves exactly the re-packed archive-0.zip, stored and readable by our
// own reader with the names it answered, or one of its errors and an empty
// workspace. The limits are the program's; an odd-sized input brings a
// password, so the encrypted paths run too.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace stdfs = std::filesystem;

// A fresh scratch folder for the run, removed at exit.
const stdfs::path& scratch() {
  static const vorlane_testing::TestFolder folder;
  return folder.path();
}

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

bool documented(const std::string& code) {
  return code == "archive_limit" || code == "unsafe_archive_path" ||
         code == "archive_password_required" || code == "archive_password_invalid" ||
         code == "invalid_archive";
}

// The copy reads back with the names staging answered, none a folder and
// none with a backslash.
void check_copy(const vorlane_desktop::import_sources::PreparedZip& prepared) {
  auto file = vorlane_model::fs::open_read(prepared.path);
  VORLANE_FUZZ_CHECK(file.has_value());
  const vorlane_modules::zip::ZipLimits limits{
      .max_central_directory_bytes = UINT64_MAX,
      .max_entries = vorlane_desktop::import_sources::kMaxZipEntries};
  auto reader = vorlane_modules::zip::ZipReader::open(std::move(*file), limits);
  VORLANE_FUZZ_CHECK(reader.has_value());
  VORLANE_FUZZ_CHECK(reader->entries().size() == prepared.names.size());
  for (std::size_t i = 0; i < prepared.names.size(); ++i) {
    const std::string& name = prepared.names[i];
    VORLANE_FUZZ_CHECK(reader->entries()[i].name == name);
    VORLANE_FUZZ_CHECK(!name.ends_with('/') && name.find('\\') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const stdfs::path source = scratch() / "source.zip";
  const stdfs::path workspace = scratch() / "workspace";
  stdfs::remove_all(workspace);
  stdfs::create_directories(workspace);
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::atomic<bool> closed{false};
  const std::optional<std::string> password =
      size % 2 == 1 ? std::optional<std::string>("fuzz") : std::nullopt;
  auto prepared =
      vorlane_desktop::import_sources::prepare_zip(source, workspace, 0, password, closed);
  if (!prepared) {
    VORLANE_FUZZ_CHECK(documented(prepared.error().code));
    VORLANE_FUZZ_CHECK(names_in(workspace).empty());
    return 0;
  }
  VORLANE_FUZZ_CHECK(prepared->path == workspace / "archive-0.zip");
  VORLANE_FUZZ_CHECK(names_in(workspace) == std::vector<std::string>{"archive-0.zip"});
  VORLANE_FUZZ_CHECK(prepared->names.size() <= vorlane_desktop::import_sources::kMaxZipEntries);
  check_copy(*prepared);
  return 0;
}
