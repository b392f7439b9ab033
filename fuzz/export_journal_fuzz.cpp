// The clean-up of unfinished exports at start-up, over a journal folder built
// from the input: "<journal file name>\n<owner marker>\n<journal content>",
// where "@W" in the content stands for the Base64 of the real work folder's
// path and "@O" for that of a folder the clean-up must never touch. Whatever
// the input, nothing outside the work folder goes, and the journal file goes
// only with its folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/export_recovery/export_journal.hpp"
#include "vorlane_model/encoding/base64.hpp"

namespace stdfs = std::filesystem;

namespace {

// The run's folder, removed again when the process exits.
struct RunFolder {
  stdfs::path path =
      stdfs::temp_directory_path() / ("vorlane-fuzz-export-journal-" + std::to_string(::getpid()));
  ~RunFolder() {
    std::error_code ignored;
    stdfs::remove_all(path, ignored);
  }
};

const stdfs::path& root() {
  static const RunFolder folder;
  return folder.path;
}

std::string base64_of(const stdfs::path& path) {
  return vorlane_model::encoding::base64_encode(std::string_view(path.native()));
}

std::string substituted(std::string_view content, const stdfs::path& work,
                        const stdfs::path& outside) {
  std::string out;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const bool token = content[i] == '@' && i + 1 < content.size() &&
                       (content[i + 1] == 'W' || content[i + 1] == 'O');
    if (token) {
      out += base64_of(content[i + 1] == 'W' ? work : outside);
      ++i;
    } else {
      out += content[i];
    }
  }
  return out;
}

// One plain name inside the journal folder.
std::string file_name(std::string_view name) {
  std::string plain;
  for (char c : name) plain += (c == '/' || c == '\0') ? '_' : c;
  if (plain.empty() || plain == "." || plain == "..") plain = "pending-";
  return plain.substr(0, 200);
}

void write(const stdfs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\n');
  const auto second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  if (second == std::string_view::npos) return 0;
  const auto name = file_name(input.substr(0, first));
  const auto marker = input.substr(first + 1, second - first - 1);
  const auto content = input.substr(second + 1);

  std::error_code ignored;
  stdfs::remove_all(root(), ignored);
  const auto journal = root() / "journal";
  const auto work = root() / "out" / ".vorlane-export-fuzz00";
  const auto outside = root() / "outside";
  stdfs::create_directories(journal);
  stdfs::create_directories(work);
  stdfs::create_directories(outside);
  write(outside / "keep", "keep");
  write(outside / ".vorlane-owner", marker);
  write(work / "data", "partial");
  write(work / ".vorlane-owner", marker);
  write(journal / name, substituted(content, work, outside));

  vorlane_desktop::export_recovery::recover(journal);

  VORLANE_FUZZ_CHECK(stdfs::exists(outside / "keep"));
  VORLANE_FUZZ_CHECK(stdfs::exists(root() / "out"));
  const bool journal_left = stdfs::exists(journal / name);
  const bool work_left = stdfs::exists(work);
  VORLANE_FUZZ_CHECK(journal_left || !work_left);
  if (!work_left) VORLANE_FUZZ_CHECK(marker == name);
  return 0;
}
