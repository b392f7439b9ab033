/*
 * Opens a file from a path or an already open descriptor and assembles the object that the block,
 * key and record methods work on; both ways in end in the same factory.
 */
#include "quillet/core/mdict_file.hpp"

#include "quillet/format/layout.hpp"

namespace quillet::core {

Result<MdictFile> MdictFile::open(const std::string& path, types::FileKind kind,
                                  const types::OpenOptions& options) {
  VORLANE_ASSIGN_OR_RETURN(auto source, format::common::source::FileSource::open(path));
  return from_source(std::move(source), kind, options);
}

Result<MdictFile> MdictFile::adopt(vorlane_model::fs::UniqueFd fd, std::string name,
                                   types::FileKind kind, const types::OpenOptions& options) {
  VORLANE_ASSIGN_OR_RETURN(
      auto source, format::common::source::FileSource::adopt(std::move(fd), std::move(name)));
  return from_source(std::move(source), kind, options);
}

Result<MdictFile> MdictFile::from_source(std::shared_ptr<format::common::source::FileSource> source,
                                         types::FileKind kind, const types::OpenOptions& options) {
  // The budget exists before the layout is read and the file then keeps the same one, so layout
  // reading and later decoding draw on one allowance.
  auto budget = limits::MemoryBudget::create(options.limits.working_memory_bytes);
  VORLANE_ASSIGN_OR_RETURN(auto layout, format::open_layout(source, kind, options, budget));
  MdictFile file;
  // Must come before the layout is moved into the file by the next statement, because it reads the
  // header flags from it.
  file.normalizer_ = {layout.header.key_case_sensitive, layout.header.strip_key,
                      kind == types::FileKind::Mdd};
  file.layout_ = std::move(layout);
  file.source_ = std::move(source);
  file.budget_ = std::move(budget);
  file.limits_ = options.limits;
  file.caches_ = std::make_unique<Caches>();
  file.kind_ = kind;
  file.verify_checksums_ = options.verify_checksums;
  return file;
}

}  // namespace quillet::core
