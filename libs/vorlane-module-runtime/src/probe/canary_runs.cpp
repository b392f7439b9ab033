/*
 * Tries a worker on known data and checks what comes back. For import, the worker's entries and
 * resources go into a sink built from the expectation, which then judges them against the run's
 * summary. For export, a one-article package is built, handed over through a grant, and the
 * resulting file is opened and searched for that article. Both runs work inside a CanaryFolder
 * held by a local, so the folder goes away on success and on an early error return alike.
 */
#include "vorlane_module_runtime/probe/canary_runs.hpp"

#include "canary_folder.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_module_runtime/export/run_export.hpp"
#include "vorlane_module_runtime/probe/canary_sink.hpp"
#include "vorlane_module_runtime/process/verify_os_signature.hpp"
#include "vorlane_storage/package/package_builder.hpp"

namespace vorlane_module_runtime::probe {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

// Most bytes one outbox file of a canary run may declare.
constexpr std::uint64_t kCanaryBudget = 0x1000000;  // 16 MiB

// The headword and text serve both to build the sample and to check the exported file, so a change
// here reaches both sides.
constexpr std::string_view kSampleHeadword = "Проверка";
constexpr std::string_view kSampleText = "Статья canary";

vorlane_model::entry::ImportedEntry sample_article() {
  vorlane_model::entry::ImportedEntry entry;
  entry.source_id = "1";
  entry.source_name = "canary";
  entry.source_line = 1;
  entry.raw_headwords = {std::string(kSampleHeadword)};
  // The lower-case form is spelled out by hand, so a new kSampleHeadword needs a new value here
  // too.
  entry.headwords = {
      {std::string(kSampleHeadword), "проверка", vorlane_model::entry::HeadwordKind::primary}};
  entry.display_headword = kSampleHeadword;
  entry.html = "<p>" + std::string(kSampleText) + "</p>";
  entry.source_fingerprint = std::string(64, 'a');
  return entry;
}

// The one-article package the export canary exports.
Result<vorlane_storage::package::PreparedPackage> build_sample(const std::filesystem::path& folder,
                                                               const CancelToken& cancel) {
  auto metadata = vorlane_model::package::PackageMetadata::make("export-canary", "1");
  metadata.metadata.title = "Проверка экспортёра";
  VORLANE_ASSIGN_OR_RETURN(auto builder,
                           vorlane_storage::package::PackageBuilder::create(folder, metadata));
  builder.set_cancel_token(cancel);
  VORLANE_TRY(builder.push(sample_article()));
  return std::move(builder).finish();
}

// Identity and content hash are copied from the manifest of the package just built, so the grant
// describes exactly that package.
Result<vorlane_module_contracts::export_::ExportGrantV1> sample_grant(
    const vorlane_storage::package::PreparedPackage& package, const std::filesystem::path& output) {
  using vorlane_module_contracts::wire::NativePathV1;
  vorlane_module_contracts::export_::ExportGrantV1 grant;
  VORLANE_ASSIGN_OR_RETURN(grant.package, NativePathV1::from_path(package.path));
  VORLANE_ASSIGN_OR_RETURN(grant.output, NativePathV1::from_path(output));
  grant.dictionary_id = package.manifest.package.dictionary_id;
  grant.dictionary_version = package.manifest.package.dictionary_version;
  grant.content_sha256 = package.manifest.content_sha256;
  return grant;
}

// The exported article, read back as any reader of the file would.
Result<void> read_back(const std::filesystem::path& mdx_path) {
  auto mdx = quillet::mdx::MdxFile::open(mdx_path.string());
  if (!mdx) return fail("worker_canary_failed", "Статья canary не читается");
  // The result has two layers: the outer one tells whether the lookup worked, the inner one
  // whether the headword exists. An absent headword is therefore reported as changed content, not
  // as an unreadable file.
  auto found = mdx->lookup(kSampleHeadword);
  if (!found) return fail("worker_canary_failed", "Статья canary не читается");
  if (!*found || (*found)->text.find(kSampleText) == std::string::npos) {
    return fail("worker_canary_failed", "Экспортёр изменил содержание canary");
  }
  return {};
}

}  // namespace

Result<void> import_canary(const process::WorkerInvocation& invocation,
                           const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
                           const CanaryExpectation& expectation, const CancelToken& cancel,
                           bool skip_signature) {
  // The signature is checked before the folder is made and before the worker is started, so a
  // refused module runs no code here.
  if (!skip_signature) {
    VORLANE_TRY(process::verify_os_signature(invocation.root, manifest, cancel));
  }
  VORLANE_ASSIGN_OR_RETURN(const auto folder, CanaryFolder::create());
  vorlane_model::import::SourceSelection selection;
  selection.main = invocation.root / expectation.source;
  for (const auto& attachment : expectation.attachments) {
    selection.attachments.push_back(invocation.root / attachment);
  }
  // execute_limited puts its run folders in the parent of the scratch folder, so a child is named
  // here. With a canary folder /t/c the scratch is /t/c/sources and the run folders land in /t/c,
  // inside what CanaryFolder removes.
  selection.scratch_dir = folder.path() / "sources";
  auto sink = expectation.sink();
  VORLANE_ASSIGN_OR_RETURN(const auto summary,
                           invocation.execute_limited(selection, {}, sink, cancel, kCanaryBudget));
  return sink.verify(summary);
}

// Unlike import_canary this does not check the signature itself but hands the flag on to
// run_export.
Result<void> export_canary(const process::WorkerInvocation& invocation,
                           const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
                           const CancelToken& cancel, bool skip_signature) {
  VORLANE_ASSIGN_OR_RETURN(const auto folder, CanaryFolder::create());
  VORLANE_ASSIGN_OR_RETURN(const auto package, build_sample(folder.path() / "package", cancel));
  const auto output = folder.path() / "output";
  VORLANE_TRY(vorlane_model::fs::create_folders(output));
  VORLANE_ASSIGN_OR_RETURN(const auto grant, sample_grant(package, output));
  VORLANE_TRY(export_::run_export(invocation, manifest, grant, cancel, skip_signature, {}));
  return read_back(output / "dictionary.mdx");
}

}  // namespace vorlane_module_runtime::probe
