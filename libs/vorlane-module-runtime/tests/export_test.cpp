/*
 * Follows an MDX/MDD export through its stages: choosing a module, running its worker into an
 * output folder, and verifying the pair of files found there. The verification tests write a real
 * pair themselves, change one thing in the files or in their announcement, and compare the
 * resulting code. The run tests let a test worker do the writing and look at the folder before and
 * after. Cancelling is tested by counting file reads instead of by time, so the result does not
 * depend on the speed of the machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quillet_testing/mdict_writer.hpp"
#include "run_support.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime/export/bound_exporter.hpp"
#include "vorlane_module_runtime/export/cancelled_sink.hpp"
#include "vorlane_module_runtime/export/choose_export_module.hpp"
#include "vorlane_module_runtime/export/run_export.hpp"
#include "vorlane_module_runtime/export/verify_export.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::export_ {
namespace {

using namespace std::chrono_literals;
using quillet_testing::Entry;
using quillet_testing::MdictSpec;
using vorlane_model::import::CancelToken;
using vorlane_module_contracts::export_::ExportGrantV1;
using vorlane_module_contracts::export_::ExportResultV1;
using vorlane_module_contracts::wire::NativePathV1;
using vorlane_module_contracts::wire::OutboxRefV1;

constexpr const char* kInvalid = "Экспортёр не подготовил пару MDX/MDD";

// A failed read is recorded as a test failure but yields an empty string, so callers go on without
// touching an empty result.
std::string read_whole(const std::filesystem::path& path) {
  auto bytes = vorlane_modules_testing::read_bytes(path);
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

// Size and digest are measured from the file as it is at this moment. A change to the file after
// this call makes the announcement false.
OutboxRefV1 member(const std::filesystem::path& file, std::string type, std::string ordinal) {
  const std::string bytes = read_whole(file);
  return {file.filename().string(), bytes.size(), vorlane_model::crypto::sha256_hex(bytes),
          std::move(ordinal), std::move(type)};
}

// What a test writes as the pair, and how it announces it.
struct PairSpec {
  // The defaults form a pair that verification accepts, so each test states only its difference.
  // The three functions do nothing by default but are not empty, since write_pair calls them
  // unconditionally and an empty std::function would throw.
  std::vector<Entry> articles{{"кот", "<p>зверь</p>"}};
  std::vector<Entry> resources{{"\\converter.css", "body{}"}};
  // Changes the settings of the MDD writer before the file is built.
  std::function<void(MdictSpec&)> mdd_spec = [](MdictSpec&) {};
  // Runs once both files are written and before they are measured, so size and digest describe
  // what it leaves behind.
  std::function<void(const std::filesystem::path&)> also = [](const std::filesystem::path&) {};
  // Changes the finished announcement and leaves the files alone, which makes the two disagree.
  std::function<void(ExportResultV1&)> announce = [](ExportResultV1&) {};
};

ExportResultV1 write_pair(const std::filesystem::path& folder, const PairSpec& spec) {
  const MdictSpec mdx;
  quillet_testing::write_file(folder / "dictionary.mdx",
                              quillet_testing::build_mdict(mdx, spec.articles));
  MdictSpec mdd;
  mdd.kind = quillet::types::FileKind::Mdd;
  spec.mdd_spec(mdd);
  quillet_testing::write_file(folder / "dictionary.mdd",
                              quillet_testing::build_mdict(mdd, spec.resources));
  // Must stay between writing and measuring: a file altered here is announced with its altered
  // size and digest, and so gets past those checks to the ones on its contents.
  spec.also(folder);
  ExportResultV1 result{member(folder / "dictionary.mdx", "mdx", "1"),
                        member(folder / "dictionary.mdd", "mdd", "2")};
  spec.announce(result);
  return result;
}

// `code` is the expected error code.
struct VerifyCase {
  const char* name;
  PairSpec spec;
  const char* code;  // null: accepted
};

// Three codes divide the faults: a size that differs from the file gives worker_outbox_invalid, a
// digest that differs gives worker_outbox_hash, and a pair that is wrong in number, order or
// contents gives export_result_invalid.
TEST(VerifyExportTest, ExactlyTheAnnouncedReadablePair) {
  PairSpec third;
  third.also = [](const std::filesystem::path& folder) {
    std::ofstream(folder / "export.log") << "x";
  };
  PairSpec swapped;
  // Path, type and ordinal move together, so each member is right in itself and merely sits in the
  // other's place.
  swapped.announce = [](ExportResultV1& result) { std::swap(result.mdx, result.mdd); };
  PairSpec ordinals;
  // Here files and types stay where they belong; the ordinals alone are enough for a refusal, as
  // the MDX must be 1 and the MDD 2.
  ordinals.announce = [](ExportResultV1& result) {
    result.mdx.ordinal = "2";
    result.mdd.ordinal = "1";
  };
  // The MDD is readable and not empty, but holds no \converter.css, which a pair must have.
  PairSpec no_style;
  no_style.resources = {{"\\picture.png", "png"}};
  PairSpec no_articles;
  no_articles.articles = {};
  // The style sheet is looked up without regard to letter case, so this one is accepted.
  PairSpec upper_style;
  upper_style.resources = {{"\\CONVERTER.CSS", "body{}"}};
  PairSpec bad_checksum;
  bad_checksum.mdd_spec = [](MdictSpec& spec) {
    // Flips one bit of the stored checksum and leaves the block's data as it is. The file's digest
    // is taken afterwards and therefore matches, so the fault is found only by reading the record
    // blocks, not just the list of keys.
    spec.record_block = [](std::size_t, quillet_testing::StoredBlock& block) {
      block.checksum ^= 1;
    };
  };
  PairSpec wrong_digest;
  // The size stays right, so the refusal can only come from comparing digests.
  wrong_digest.announce = [](ExportResultV1& result) { result.mdd.sha256 = std::string(64, '0'); };
  PairSpec wrong_size;
  // Announces one byte more than the file holds.
  wrong_size.announce = [](ExportResultV1& result) { result.mdx.bytes += 1; };
  PairSpec not_mdict;
  not_mdict.also = [](const std::filesystem::path& folder) {
    std::ofstream(folder / "dictionary.mdx", std::ios::binary | std::ios::trunc)
        << std::string(64, 'x');
  };
  // Size and digest agree with the 64 bytes now in the file, so what fails is reading them as
  // MDict.
  not_mdict.announce = [](ExportResultV1& result) {
    result.mdx.bytes = 64;
    result.mdx.sha256 = vorlane_model::crypto::sha256_hex(std::string(64, 'x'));
  };
  const std::vector<VerifyCase> cases = {
      {"good pair", {}, nullptr},
      {"a third file", third, "export_result_invalid"},
      {"members swapped", swapped, "export_result_invalid"},
      {"ordinals swapped", ordinals, "export_result_invalid"},
      {"no style sheet", no_style, "export_result_invalid"},
      {"no articles", no_articles, "export_result_invalid"},
      {"style sheet in capitals", upper_style, nullptr},
      {"bad block checksum", bad_checksum, "export_result_invalid"},
      {"another digest", wrong_digest, "worker_outbox_hash"},
      {"another size", wrong_size, "worker_outbox_invalid"},
      {"not an MDict file", not_mdict, "export_result_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because verification looks at everything in it: an export.log
    // left by one case would fail the next.
    const vorlane_testing::TestFolder folder;
    const auto result = write_pair(folder.path(), c.spec);
    auto verified = verify_export(folder.path(), result, {});
    if (c.code == nullptr) {
      EXPECT_TRUE(verified) << verified.error();
      continue;
    }
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().code, c.code);
    // All faults of the pair share one message, whatever the cause; the two outbox codes are
    // compared by code alone.
    if (std::string_view(c.code) == "export_result_invalid") {
      EXPECT_EQ(verified.error().message, kInvalid);
    }
  }
}

// The real file system, with a cancel on the `nth` positioned read: the
// reader's way through record blocks, so the cancel lands where the test
// wants it, whatever the scheduler does.
class CancelAtRead final : public vorlane_model::fs::FileSystem {
 public:
  // Reads are counted from 1, so with `nth` 0 no read matches and the object merely counts.
  CancelAtRead(CancelToken cancel, std::size_t nth) : cancel_(std::move(cancel)), nth_(nth) {}

  template <class T>
  using R = vorlane_model::fs::SysResult<T>;
  using Path = std::filesystem::path;
  using Fd = vorlane_model::fs::UniqueFd;

  R<std::size_t> pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) override {
    // The cancel is set before the read is passed on, and the read itself still succeeds. Whoever
    // is reading has to notice the token by itself afterwards. Counting and comparing use one
    // atomic increment, so exactly one read can be the nth.
    if (++reads_ == nth_) cancel_.cancel();
    return real().pread(fd, buffer, offset);
  }
  // From here on the calls go through unchanged. Plain reads are not counted either, only
  // positioned ones.
  R<Fd> open_at(int d, const Path& p, int f, mode_t m) override {
    return real().open_at(d, p, f, m);
  }
  R<std::size_t> read(int fd, std::span<std::byte> b) override { return real().read(fd, b); }
  R<std::size_t> write(int fd, std::span<const std::byte> b) override {
    return real().write(fd, b);
  }
  R<Fd> duplicate(int fd) override { return real().duplicate(fd); }
  R<void> seek(int fd, std::uint64_t o) override { return real().seek(fd, o); }
  R<void> fsync(int fd) override { return real().fsync(fd); }
  R<void> syncfs(int fd) override { return real().syncfs(fd); }
  R<struct statfs> fstatfs(int fd) override { return real().fstatfs(fd); }
  R<struct stat> fstat(int fd) override { return real().fstat(fd); }
  R<struct stat> stat_at(int d, const Path& p, int f) override { return real().stat_at(d, p, f); }
  R<void> rename_at(int a, const Path& f, int b, const Path& t,
                    vorlane_model::fs::RenameMode m) override {
    return real().rename_at(a, f, b, t, m);
  }
  R<void> link_at(int a, const Path& f, int b, const Path& t) override {
    return real().link_at(a, f, b, t);
  }
  R<void> symlink_at(const Path& t, int d, const Path& p) override {
    return real().symlink_at(t, d, p);
  }
  R<Path> read_link_at(int d, const Path& p) override { return real().read_link_at(d, p); }
  R<void> unlink_at(int d, const Path& p, int f) override { return real().unlink_at(d, p, f); }
  R<void> mkdir_at(int d, const Path& p, mode_t m) override { return real().mkdir_at(d, p, m); }
  R<void> fchmod(int fd, mode_t m) override { return real().fchmod(fd, m); }
  R<std::vector<vorlane_model::fs::FolderEntry>> list_folder(int d) override {
    return real().list_folder(d);
  }
  R<std::uint64_t> free_space(const Path& p) override { return real().free_space(p); }
  R<Path> current_folder() override { return real().current_folder(); }
  R<void> flock(int fd, int o) override { return real().flock(fd, o); }
  R<Path> real_path(const Path& p) override { return real().real_path(p); }
  void step(std::string_view name) override { real().step(name); }

  [[nodiscard]] std::size_t reads() const { return reads_; }

 private:
  // Names the POSIX file system itself, so a call passed on does not come back to this object
  // while it is installed.
  static vorlane_model::fs::FileSystem& real() { return vorlane_model::fs::posix_file_system(); }
  CancelToken cancel_;
  std::size_t nth_;
  std::atomic<std::size_t> reads_{0};
};

// The number of reads depends on how the pair is laid out, so a first run without a cancel counts
// them, and the second run places its cancel relative to that count.
TEST(VerifyExportTest, CancelInsideALargeResourceIsTheCancel) {
  const vorlane_testing::TestFolder folder;
  PairSpec large;
  // Some 100 record blocks of one resource, the last key.
  large.resources = {{"\\converter.css", "body{}"}, {"\\movie.bin", std::string(6 << 20, 'r')}};
  const auto result = write_pair(folder.path(), large);
  std::size_t whole = 0;
  {
    CancelAtRead counting({}, 0);
    // The block ends this installation before the second file system is installed below.
    const vorlane_model::fs::ScopedFileSystem installed(counting);
    ASSERT_TRUE(verify_export(folder.path(), result, {}));
    whole = counting.reads();
  }
  // Keeps the subtractions below meaningful: the count is unsigned, so with fewer than 40 reads
  // the result would wrap round to a huge number and the cancel would never come.
  ASSERT_GT(whole, 80U);
  const CancelToken cancel;
  // Copies of a token share one state: the file system cancels its copy, and verify_export sees
  // that through the one it was given. With 110 reads in the first run the cancel would fall on
  // read 70, and the last check would allow fewer than 80 reads in all, so at most nine after it.
  CancelAtRead cancelling(cancel, whole - 40);
  const vorlane_model::fs::ScopedFileSystem installed(cancelling);
  auto verified = verify_export(folder.path(), result, cancel);
  ASSERT_FALSE(verified);
  // A copy broken off halfway must be reported as the cancel and not as an invalid pair, although
  // the resource was not read to its end.
  EXPECT_EQ(verified.error().code, "cancelled");
  // The copy stopped at the next block after the cancel.
  EXPECT_LT(cancelling.reads(), whole - 30);
}

TEST(CancelledSinkTest, RefusesBytesOnceCancelled) {
  const CancelToken cancel;
  CancelledSink sink(cancel);
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_TRUE(sink.write_all(bytes));
  cancel.cancel();
  // An empty write succeeds even after the cancel, since there is nothing to refuse; the next one
  // carries bytes and fails.
  EXPECT_TRUE(sink.write_all({}));
  EXPECT_FALSE(sink.write_all(bytes));
}

class RunExportTest : public ::testing::Test {
 protected:
  // Describes a worker module that provides export.mdict under export contract 1.
  static vorlane_module_runtime_testing::TestModuleOptions exporter() {
    vorlane_module_runtime_testing::TestModuleOptions options;
    options.provides = {"export.mdict"};
    options.export_contract = 1;
    return options;
  }
  // Only the output differs between the tests. A relative path converts as well as an absolute
  // one, so it reaches run_export and has to be refused there.
  ExportGrantV1 grant(const std::filesystem::path& output) const {
    return {*NativePathV1::from_path(folder_.path() / "package"), "dictionary", "1",
            std::string(64, 'c'), *NativePathV1::from_path(output)};
  }
  vorlane_testing::TestFolder folder_;
};

TEST_F(RunExportTest, WorkerPairIsVerifiedAndLeftForTheCaller) {
  const vorlane_module_runtime_testing::TestWorkerModule module(exporter(), {{"name", "export"}});
  const auto output = folder_.path() / "pair";
  std::filesystem::create_directory(output);
  std::vector<std::uint32_t> progress;
  auto result = run_export(module.invocation(), module.manifest(), grant(output), {}, false,
                           [&](std::uint32_t percent) { progress.push_back(percent); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mdx.path, "dictionary.mdx");
  // The callback hears this one value; a successful run adds no closing 100 of its own.
  EXPECT_EQ(progress, std::vector<std::uint32_t>{75});
  auto names = vorlane_module_runtime::testing::names_in(output);
  // A folder is listed in no particular order, so the names are sorted before they are compared.
  // Both files are still in place: verification neither moves nor removes them.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"dictionary.mdd", "dictionary.mdx"}));
}

// The rule on a third file again, this time through a complete run, which shows that run_export
// passes the worker's folder on to verification.
TEST_F(RunExportTest, ThirdFileOfTheWorkerFailsVerification) {
  const vorlane_module_runtime_testing::TestWorkerModule module(
      exporter(), {{"name", "export"}, {"third_file", true}});
  const auto output = folder_.path() / "pair";
  std::filesystem::create_directory(output);
  auto result = run_export(module.invocation(), module.manifest(), grant(output), {}, false, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "export_result_invalid");
}

// The worker can rename what lies in its output's parent: whatever the
// output's name leads to after the run, only the folder it was given counts.
TEST_F(RunExportTest, OutputFolderThatTheWorkerSwappedIsRefused) {
  for (const char* swap : {"link", "folder", "decoy"}) {
    SCOPED_TRACE(swap);
    // A parent for each swap, since the folder put aside in one round would be in the way of the
    // next.
    vorlane_testing::TestFolder parent;
    const vorlane_module_runtime_testing::TestWorkerModule module(
        exporter(), {{"name", "export"}, {"swap", swap}});
    const auto output = parent.path() / "pair";
    std::filesystem::create_directory(output);
    auto result = run_export(module.invocation(), module.manifest(), grant(output), {}, false, {});
    // Proves that the worker really moved the folder away. Without this, a run refused for some
    // other reason would pass as well.
    ASSERT_TRUE(std::filesystem::exists(parent.path() / "pair.aside"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "export_result_invalid");
    EXPECT_EQ(result.error().message, "Экспортёр не подготовил пару MDX/MDD");
  }
}

TEST_F(RunExportTest, OutputMustBeAnEmptyRealFolderBeforeAnyWorkerStarts) {
  // A worker of this scenario is not meant to finish, so a folder check made only after the start
  // would hold up the test instead of failing it quickly.
  const vorlane_module_runtime_testing::TestWorkerModule module(exporter(), {{"name", "hang"}});
  const auto hidden = folder_.path() / "hidden";
  std::filesystem::create_directory(hidden);
  // A file of no bytes with a hidden name is enough for the folder not to count as empty.
  std::ofstream(hidden / ".keep") << "";
  const auto empty = folder_.path() / "empty";
  std::filesystem::create_directory(empty);
  // The link leads to a folder that is itself empty, so the refusal is due to the link.
  std::filesystem::create_directory_symlink(empty, folder_.path() / "link");
  std::ofstream(folder_.path() / "file") << "";
  const std::vector<std::pair<const char*, ExportGrantV1>> cases = {
      {"one hidden file", grant(hidden)},
      {"link to an empty folder", grant(folder_.path() / "link")},
      {"a file", grant(folder_.path() / "file")},
      {"missing", grant(folder_.path() / "missing")},
      {"relative", grant("relative/pair")},
  };
  for (const auto& [name, granted] : cases) {
    SCOPED_TRACE(name);
    auto result = run_export(module.invocation(), module.manifest(), granted, {}, false, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "export_output_invalid");
    EXPECT_EQ(result.error().message, "Нужна пустая папка задачи экспорта");
  }
  // No pid file in the module's root: none of the five grants got as far as starting a worker.
  EXPECT_FALSE(std::filesystem::exists(module.root() / "worker.pid"));
}

using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleKind;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::manifest::ModuleRef;

// Builds an installed module for the registry.
CatalogEntry entry(const std::string& id, const std::string& version, ModuleKind kind,
                   std::vector<std::string> provides, std::optional<std::uint32_t> contract) {
  ModuleManifestV1 manifest = vorlane_module_runtime::testing::bare_manifest();
  manifest.module_id = *vorlane_module_contracts::manifest::ModuleId::from_str(id);
  manifest.version = *vorlane_module_contracts::semver::Version::parse(version);
  manifest.kind = kind;
  manifest.target = "linux-x86_64";
  manifest.provides = std::move(provides);
  manifest.requirements.export_contract = contract;
  manifest.entrypoint = "bin/worker";
  // The last digit of the version fills the digest, so 1.0.4 gets 64 times "4". The versions used
  // below end in different digits, which gives every module its own digest.
  ModuleRef ref = manifest.module_ref(std::string(64, version.back()));
  return {ref, manifest, 1, "https://x/"};
}

// Apart from the old version, each unsuitable module differs in one respect: its kind, its
// contract or what it provides. They are active too, so being inactive cannot be the reason they
// are passed over.
TEST(ChooseExportModuleTest, ActiveVersionOrExactlyThePinnedOne) {
  const auto old_version =
      entry("org.example.export", "1.0.0", ModuleKind::worker, {"export.mdict"}, 1);
  const auto active = entry("org.example.export", "1.0.1", ModuleKind::worker, {"export.mdict"}, 1);
  const auto ui = entry("org.example.ui", "1.0.2", ModuleKind::ui, {"export.mdict"}, 1);
  const auto no_contract =
      entry("org.example.nocontract", "1.0.3", ModuleKind::worker, {"export.mdict"}, std::nullopt);
  const auto contract_two =
      entry("org.example.two", "1.0.4", ModuleKind::worker, {"export.mdict"}, 2);
  const auto importer = entry("org.example.import", "1.0.5", ModuleKind::worker, {"import.dsl"}, 1);
  vorlane_modules::registry::RegistrySnapshot snapshot;
  snapshot.entries = {old_version, ui, no_contract, contract_two, importer, active};
  // old_version is left out and so is installed but not active. The other five have different ids;
  // emplace would keep the first of two entries with the same id.
  for (const auto* e : {&active, &ui, &no_contract, &contract_two, &importer}) {
    snapshot.active.emplace(e->module_ref.id, e->module_ref);
  }
  // An empty `pinned` leaves the choice open; an empty `chosen` means that no module may be
  // returned.
  struct Case {
    const char* name;
    std::optional<ExportBinding> pinned;
    std::optional<ModuleRef> chosen;
  };
  // The numbers after the reference are the protocol and then the export contract. A pin that does
  // not fit yields nothing: the choice does not fall back to the active version, even where that
  // one would suit.
  const std::vector<Case> cases = {
      {"no pin: the active version, not the cached one listed first", std::nullopt,
       active.module_ref},
      {"pinned active version", ExportBinding{active.module_ref}, active.module_ref},
      {"pinned version no longer active", ExportBinding{old_version.module_ref},
       old_version.module_ref},
      {"pinned with export contract 2", ExportBinding{old_version.module_ref, 1, 2}, std::nullopt},
      {"pinned with protocol 2", ExportBinding{active.module_ref, 2, 1}, std::nullopt},
      {"pinned UI module", ExportBinding{ui.module_ref}, std::nullopt},
      {"pinned without contract", ExportBinding{no_contract.module_ref}, std::nullopt},
      {"pinned contract-2 module", ExportBinding{contract_two.module_ref}, std::nullopt},
      {"pinned importer", ExportBinding{importer.module_ref}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = choose_export_module(snapshot, c.pinned);
    // Both sides are optionals, so a module chosen where none is expected fails just like the
    // wrong module.
    EXPECT_EQ(chosen ? std::optional(chosen->module_ref) : std::nullopt, c.chosen);
  }
  // A pin picks the version, but the module itself must still be active in some version: once its
  // id is gone from the active ones, even the installed old version cannot be had.
  auto inactive = snapshot;
  inactive.active.erase(active.module_ref.id);
  EXPECT_FALSE(choose_export_module(inactive, std::nullopt));
  EXPECT_FALSE(choose_export_module(inactive, ExportBinding{old_version.module_ref}));
}

// The manager is opened over a new folder and so has no modules at all. The lack of an exporter
// must show when binding, before any output folder or worker is involved.
TEST(BoundExporterTest, NoExportModuleIsCapabilityUnavailable) {
  const vorlane_testing::TestFolder folder;
  // Trust store, core capabilities and manager are each asserted, so that the refusal below can
  // only come from bind.
  auto trust = vorlane_modules::trust::TrustStore::production(
      vorlane_modules_testing::root_key().public_key());
  ASSERT_TRUE(trust);
  auto core = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  ASSERT_TRUE(core);
  auto manager = vorlane_modules::installer::ModuleManager::open(folder.path() / "modules",
                                                                 std::move(*trust), *core);
  ASSERT_TRUE(manager) << manager.error();
  auto bound = BoundExporter::bind(**manager);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().code, "capability_unavailable");
  EXPECT_EQ(bound.error().message, "Нужен совместимый модуль экспорта MDX/MDD");
}

}  // namespace
}  // namespace vorlane_module_runtime::export_
