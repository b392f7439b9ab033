// Writes the canary samples of "payload/probe/" with the MDict test writer:
// `write_probe_samples <folder>`. The files are kept in the source tree and
// "payload/probe.json" lists what the import of them must deliver, so a
// change here goes with a change there.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "quillet_testing/mdict_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_probe_samples <folder>\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  quillet_testing::MdictSpec mdx;
  mdx.attributes = {{"Title", "Проверка импорта MDX"}};
  quillet_testing::write_file(
      folder / "sample.mdx",
      quillet_testing::build_mdict(
          mdx, {{"кот",
                 "<link rel=\"stylesheet\" href=\"sample.css\"><b>кот</b> — домашний зверь "
                 "<img src=\"img/cat.png\"> <a href=\"sound://cat.mp3\">звук</a> "
                 "<a href=\"entry://пёс\">пёс</a>"},
                {"котик", "@@@LINK=кот"},
                {"пёс", "<b>пёс</b> — верный друг"}}));
  quillet_testing::MdictSpec mdd;
  mdd.kind = quillet::types::FileKind::Mdd;
  quillet_testing::write_file(
      folder / "sample.mdd",
      quillet_testing::build_mdict(
          mdd, {{"\\cat.mp3", "ID3 canary sound"}, {"\\img\\cat.png", "\x89PNG canary picture"}}));
  std::ofstream(folder / "sample.css", std::ios::binary) << "b{color:#a33}\n";
  return 0;
}
