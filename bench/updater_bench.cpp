// The updater's two heavy steps on a 200 MB release, each beside a plain
// baseline on the same bytes in the same run:
// - Updater::download of the artefact over loopback TLS into a file (size,
//   SHA-256 and BLAKE2b-512 measured on the way) and the minisign check of
//   its hash, beside a plain libcurl GET that only takes the SHA-256; and
//   the same through the Core update runtime's download_update (a
//   temporary file of the recovery folder, size and SHA-256 against the
//   descriptor's artefact, the signature);
// - install_archive of a 200 MB .tar.gz (unpacked through the fs seam with
//   every file and folder flushed, placed, both links switched, the unused
//   build removed) beside plain libarchive extraction with a flush of each
//   file and folder.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plain_curl_get.hpp"
#include "side_by_side.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_updater/install.hpp"
#include "vorlane_updater/layout.hpp"
#include "vorlane_updater/minisign_sign.hpp"
#include "vorlane_updater/updater.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace minisign = vorlane_updater::minisign;
constexpr std::size_t kFiles = 50;
constexpr std::size_t kFileBytes = 4'000'000;  // 50 files: 200 MB
// 50 × 4,000,000 is 200,000,000 bytes, so the megabytes here are decimal. The download benchmarks
// serve one artefact of exactly this size. The install benchmark spreads the same amount over
// kFiles files.
constexpr std::size_t kBytes = kFiles * kFileBytes;

// Bytes that gzip cannot shrink, made quickly and the same every run.
std::string incompressible(std::size_t size, std::uint64_t seed) {
  // The loop below fills whole 8-byte words only, so a size that is not a multiple of 8 would keep
  // up to 7 zero bytes at its end. Both sizes used here divide evenly: 4,000,000 bytes are 500,000
  // words.
  std::string bytes(size, '\0');
  // The generator below would stay at zero for good if it started there; the + 1 gives even seed 0
  // a non-zero start.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    // One xorshift step. Each of the three lines can be undone, so a non-zero state never turns
    // into zero.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes.data() + at, &x, 8);
  }
  return bytes;
}

stdfs::path bench_folder() {
  // The process id keeps two runs of the program at the same time apart. Benchmarks within one
  // process share this folder, so each removes it at its end and the next starts empty.
  auto folder =
      stdfs::temp_directory_path() / ("vorlane-updater-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(folder);
  return folder;
}

// A libcurl write callback: the last argument is the hash that plain_get_sha256 passes in. It must
// return the full byte count, because libcurl takes any other number as a failed write and ends
// the transfer.
size_t hash_body(char* data, size_t size, size_t items, void* sha256) {
  static_cast<vorlane_model::crypto::Sha256*>(sha256)->update(std::string_view(data, size * items));
  return size * items;
}

// Hashes the body as it arrives and keeps none of it, so the baseline pays for transfer and
// SHA-256 but not for a file. A failed transfer aborts, as its time would mean nothing.
std::string plain_get_sha256(const std::string& url, const std::string& ca_pem) {
  vorlane_model::crypto::Sha256 sha256;
  if (!vorlane_bench::plain_curl_get_into(url, ca_pem, hash_body, &sha256)) std::abort();
  return sha256.finish_hex();
}

// The server, artefact, key and signature are all made before `versus` is called, so neither
// measured callable includes them.
void BM_DownloadAndVerify200MB(benchmark::State& state) {
  const auto folder = bench_folder();
  auto certificates = vorlane_http::testing::make_test_certificates().value();
  auto server = vorlane_http::testing::TestServer::start_tls(certificates).value();
  const std::string artifact = incompressible(kBytes, 1);
  const auto key = minisign::generate_key();
  vorlane_updater::EndpointUpdate update{
      "1.1.0", server->url("/core.tar.gz"),
      vorlane_model::encoding::base64_encode(minisign::signature_file(minisign::sign_hash(
          key,
          [&] {
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before hash_file reads it on the next line.
            std::ofstream(folder / "artifact", std::ios::binary) << artifact;
            return minisign::hash_file(folder / "artifact", kBytes).value();
          }(),
          "Vorlane 1.1.0")))};
  server->answer("/core.tar.gz", {.body = artifact, .piece_bytes = 256 * 1024});
  server->answer("/endpoint.json", {.body = vorlane_updater::endpoint_json(update)});
  const auto updater =
      vorlane_updater::Updater::build(
          {vorlane_model::encoding::base64_encode(minisign::public_key_file(key.public_key())),
           *vorlane_model::url::parse(server->url("/endpoint.json")), std::chrono::seconds(600),
           certificates.ca_pem})
          .value();
  const auto file = folder / "downloaded.tar.gz";
  vorlane_bench::versus(
      state,
      [&] {
        // Takes away the file of the run before, so every run starts without one; on the first run
        // there is nothing to remove and that is no error.
        stdfs::remove(file);
        const auto downloaded = updater.download(update, file, kBytes, {}).value();
        // The signature check uses the BLAKE2b digest that the download returned, so the file is
        // not read a second time.
        if (!updater.verify(update, downloaded.blake2b)) std::abort();
      },
      [&] { (void)plain_get_sha256(update.url, certificates.ca_pem); }, "plain_get_sha256_");
  stdfs::remove_all(folder);
}

// Uses the same artefact bytes (seed 1) and the same baseline as BM_DownloadAndVerify200MB, so the
// two results can be set side by side to see what the runtime adds.
void BM_RuntimeDownload200MB(benchmark::State& state) {
  const auto folder = bench_folder();
  auto certificates = vorlane_http::testing::make_test_certificates().value();
  auto server = vorlane_http::testing::TestServer::start_tls(certificates).value();
  const std::string artifact = incompressible(kBytes, 1);
  const auto key = minisign::generate_key();
  std::ofstream(folder / "artifact", std::ios::binary) << artifact;
  vorlane_updater::EndpointUpdate offer{
      "1.1.0", server->url("/core.tar.gz"),
      vorlane_model::encoding::base64_encode(minisign::signature_file(minisign::sign_hash(
          key, minisign::hash_file(folder / "artifact", kBytes).value(), "Vorlane 1.1.0")))};
  server->answer("/core.tar.gz", {.body = artifact, .piece_bytes = 256 * 1024});
  const auto public_key =
      vorlane_model::encoding::base64_encode(minisign::public_key_file(key.public_key()));
  vorlane_desktop::core_update_runtime::UpdateSettings settings;
  settings.public_key = public_key;
  settings.test_ca_pem = certificates.ca_pem;
  auto capabilities =
      vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.0.0", "bench").value();
  // The profile and recovery folders both lie under the benchmark's folder, so the final
  // remove_all clears them too.
  const auto runtime = vorlane_desktop::core_update_runtime::CoreUpdateRuntime::create(
                           nullptr, {}, {}, std::move(capabilities), folder / "profile",
                           folder / "core-recovery", settings)
                           .value();
  const vorlane_desktop::core_update_runtime::ReleaseUpdate update{
      std::make_shared<const vorlane_updater::Updater>(
          vorlane_updater::Updater::build(
              {public_key, *vorlane_model::url::parse(server->url("/endpoint.json")),
               std::chrono::seconds(600), certificates.ca_pem})
              .value()),
      offer};
  // The digest is taken from the same string the server sends, so the descriptor matches the
  // download. `offer` carries the address and signature, this descriptor the size and SHA-256.
  const vorlane_desktop::core_updates::CoreArtifact described{
      "core.tar.gz", vorlane_model::crypto::sha256_hex(artifact), kBytes};
  vorlane_bench::versus(
      state,
      [&] {
        if (!runtime->download_update(update, described, {})) std::abort();
      },
      [&] { (void)plain_get_sha256(offer.url, certificates.ca_pem); }, "plain_get_sha256_");
  stdfs::remove_all(folder);
}

void write_release(const stdfs::path& path) {
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  // The lowest level is enough: the contents do not shrink, and a higher one would only lengthen
  // the set-up.
  archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_filename(writer, path.c_str());
  const auto add = [&](const std::string& name, mode_t type, mode_t mode, const std::string& data) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    // A tar header states the size ahead of the data, so it has to be set before the header is
    // written. Folders pass empty data and get size 0.
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_write_header(writer, entry);
    if (!data.empty()) archive_write_data(writer, data.data(), data.size());
    archive_entry_free(entry);
  };
  add("bin/", AE_IFDIR, 0755, "");
  add("bin/vorlane", AE_IFREG, 0755, "#!/bin/sh\n");
  add("share/vorlane/starter/", AE_IFDIR, 0755, "");
  // Seeds run from 2 to 51, so every part has its own bytes and none repeats the download
  // artefact, which uses seed 1.
  for (std::size_t i = 0; i < kFiles; ++i) {
    add("share/vorlane/starter/part" + std::to_string(i) + ".vlmod", AE_IFREG, 0644,
        incompressible(kFileBytes, i + 2));
  }
  // Closing writes the end of the tar and of the gzip stream; only then is the file complete for
  // reading.
  archive_write_close(writer);
  archive_write_free(writer);
}

// Opening with the caller's flags lets this serve folders as well: flushing a folder makes the
// names in it durable, which flushing the files alone does not promise.
void flush_path(const stdfs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

// Plain libarchive extraction: every entry written, each file and folder
// flushed.
void plain_extract(const stdfs::path& archive_path, const stdfs::path& into) {
  struct archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  if (archive_read_open_filename(reader, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    std::abort();
  archive_entry* entry = nullptr;
  // Starts with the target itself, since it also gains new names during extraction.
  std::vector<stdfs::path> folders{into};
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    const auto path = into / archive_entry_pathname(entry);
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      stdfs::create_directories(path);
      folders.push_back(path);
      continue;
    }
    stdfs::create_directories(path.parent_path());
    // O_EXCL makes an existing file an error, so the target must be empty; the caller clears it
    // before each run. Every file gets mode 0644 less the umask, whatever its entry says.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || archive_read_data_into_fd(reader, fd) != ARCHIVE_OK || ::fsync(fd) != 0)
      std::abort();
    ::close(fd);
  }
  archive_read_free(reader);
  // Folders come last, once every file has its name in them; a flush made earlier would not cover
  // names added later.
  for (const auto& folder : folders) flush_path(folder, O_RDONLY | O_DIRECTORY);
}

void BM_Install200MB(benchmark::State& state) {
  const auto folder = bench_folder();
  const auto archive = folder / "release.tar.gz";
  write_release(archive);
  const auto root = folder / "root";
  stdfs::create_directories(root / "versions/1.0.0+000000000000/bin");
  std::ofstream(root / "versions/1.0.0+000000000000/bin/vorlane") << "#!/bin/sh\n";
  // The link's target is relative, so it resolves from `root`, where the link lies. This and the
  // lines above set up an installed 1.0.0 for the first run to update.
  stdfs::create_symlink("versions/1.0.0+000000000000", root / "current");
  const auto layout = vorlane_updater::Layout::at_root(root).value();
  int run = 0;
  vorlane_bench::versus(
      state,
      [&] {
        // The counter outlives the runs, giving 1.1.1, 1.1.2 and so on, so no run is asked to
        // install a version that an earlier one already placed.
        const std::string version = "1.1." + std::to_string(++run);
        if (!vorlane_updater::install_archive(layout,
                                              {archive, version, std::string(64, 'a'), {}})) {
          std::abort();
        }
      },
      [&] {
        // Needed because plain_extract refuses existing files. Removing the previous tree is part
        // of the measured baseline.
        stdfs::remove_all(folder / "plain");
        stdfs::create_directories(folder / "plain");
        plain_extract(archive, folder / "plain");
      },
      "plain_extract_");
  stdfs::remove_all(folder);
}

}  // namespace

// With a fixed count the library does not call the function again with growing counts to find one,
// which would repeat the costly 200 MB set-up.
BENCHMARK(BM_DownloadAndVerify200MB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeDownload200MB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Install200MB)->Iterations(5)->Unit(benchmark::kMillisecond);
