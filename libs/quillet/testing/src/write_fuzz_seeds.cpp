// Writes the small MDict files that seed the reader's fuzz target:
//   quillet_fuzz_seeds <folder>
#include <filesystem>
#include <iostream>

#include "quillet_testing/mdict_writer.hpp"

namespace {

using quillet_testing::BlockKind;
using quillet_testing::Entry;
using quillet_testing::KeyText;
using quillet_testing::MdictSpec;

// Two keys differ only in case, one has a hyphen and one is outside ASCII. The explicit length 8
// keeps the zero byte at the end of the "zebra" article.
std::vector<Entry> words() {
  return {{"apple", "a fruit"},
          {"Apple", "a company"},
          {"co-op", "a shop"},
          {"zebra", std::string("stripes\0", 8)},
          {"中文", "中文的文章"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quillet_fuzz_seeds <folder>\n";
    return 2;
  }
  std::filesystem::path folder = argv[1];
  auto write = [&folder](const std::string& name, const MdictSpec& spec,
                         const std::vector<Entry>& entries) {
    // The folder has to exist already; opening the file does not create it, and write_file then
    // throws.
    quillet_testing::write_file(folder / name, quillet_testing::build_mdict(spec, entries));
  };
  MdictSpec v2;
  v2.keys_per_block = 2;
  // Small enough for an article to cross blocks: the UTF-8 articles total 45 bytes, cut into 16,
  // 16 and 13, and the last one starts at 30.
  v2.record_block_bytes = 16;
  write("v2-utf8-zlib.mdx", v2, words());
  MdictSpec raw = v2;
  raw.key_index_kind = raw.key_block_kind = raw.record_block_kind = BlockKind::Raw;
  raw.attributes = {{"StripKey", "Yes"}};
  write("v2-utf8-raw-strip.mdx", raw, words());
  MdictSpec scrambled = v2;
  scrambled.scramble_key_index = true;
  // Also switches the keyword checksum to little-endian.
  scrambled.key_terminators = false;
  write("v2-scrambled-no-terminators.mdx", scrambled, words());
  MdictSpec utf16 = v2;
  utf16.text = KeyText::Utf16Le;
  // Set together with the text encoding, because the writer does not derive the label from it.
  utf16.encoding_label = "UTF-16";
  write("v2-utf16.mdx", utf16, words());
  MdictSpec gbk = v2;
  gbk.text = KeyText::Gbk;
  gbk.encoding_label = "GBK";
  write("v2-gbk.mdx", gbk, words());
  MdictSpec big5 = v2;
  big5.text = KeyText::Big5;
  big5.encoding_label = "BIG5";
  write("v2-big5.mdx", big5, words());
  MdictSpec v1;
  v1.engine = 1;
  v1.generated_version = "1.2";
  // Five words make a block of three keys and a block of two.
  v1.keys_per_block = 3;
  v1.record_block_bytes = 20;
  write("v1-utf8.mdx", v1, words());
  MdictSpec mdd = v2;
  mdd.kind = quillet::types::FileKind::Mdd;
  write("v2-resources.mdd", mdd,
        {{"\\empty.css", ""}, {"\\img\\a.png", std::string(40, '\x89')}, {"/b.txt", "b"}});
  MdictSpec mdd1 = v1;
  mdd1.kind = quillet::types::FileKind::Mdd;
  // The second resource is empty and starts at offset 1, exactly the end of the data.
  write("v1-resources.mdd", mdd1, {{"\\a", "1"}, {"\\b", ""}});
  return 0;
}
