// An engine-1 MDX assembled here field by field from the format, not by the
// MDict test writer, with the values the import must give worked out by
// hand: UTF-8 keys, stored (uncompressed) blocks with zlib's Adler-32, a
// header in UTF-16LE ending in CR LF and a NUL as many real files do, and
// records closed by a NUL.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "import_run.hpp"

namespace vorlane_mdx_import::testing {
namespace {

void be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::uint32_t adler(const std::string& bytes) {
  return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0),
                                            reinterpret_cast<const Bytef*>(bytes.data()),
                                            static_cast<uInt>(bytes.size())));
}

// A stored block: type 0 (little-endian), Adler-32 (big-endian), the bytes.
std::string stored_block(const std::string& decoded) {
  std::string block(4, '\0');
  be32(block, adler(decoded));
  return block + decoded;
}

std::string hand_made_mdx() {
  const std::string xml_ascii =
      "<Dictionary GeneratedByEngineVersion=\"1.2\" RequiredEngineVersion=\"1.2\" "
      "Encrypted=\"No\" Encoding=\"UTF-8\" Format=\"Html\" Title=\"Hand made\"/>\r\n";
  std::string xml;
  for (const char c : xml_ascii) xml += std::string{c, '\0'};
  xml += std::string(2, '\0');
  std::string file;
  be32(file, static_cast<std::uint32_t>(xml.size()));
  file += xml;
  const std::uint32_t xml_adler = adler(xml);
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<char>(xml_adler >> shift));

  const std::string apple = std::string("<b>apple</b> a <i>fruit</i>") + '\0';
  const std::string pear = std::string("@@@LINK=apple\r\n") + '\0';
  const std::string plum = std::string("<a href=\"entry://apple\">see apple</a>") + '\0';
  std::string rows;  // record start (u32) and NUL-terminated key, per key
  be32(rows, 0);
  rows += std::string("apple") + '\0';
  be32(rows, static_cast<std::uint32_t>(apple.size()));
  rows += std::string("pear") + '\0';
  be32(rows, static_cast<std::uint32_t>(apple.size() + pear.size()));
  rows += std::string("plum") + '\0';
  const std::string key_block = stored_block(rows);
  std::string index;  // keys, first key, last key, stored size, decoded size
  be32(index, 3);
  index += std::string(1, '\5') + "apple" + std::string(1, '\4') + "plum";
  be32(index, static_cast<std::uint32_t>(key_block.size()));
  be32(index, static_cast<std::uint32_t>(rows.size()));
  be32(file, 1);
  be32(file, 3);
  be32(file, static_cast<std::uint32_t>(index.size()));
  be32(file, static_cast<std::uint32_t>(key_block.size()));
  file += index + key_block;

  const std::string records = apple + pear + plum;
  const std::string record_block = stored_block(records);
  be32(file, 1);
  be32(file, 3);
  be32(file, 8);
  be32(file, static_cast<std::uint32_t>(record_block.size()));
  be32(file, static_cast<std::uint32_t>(record_block.size()));
  be32(file, static_cast<std::uint32_t>(records.size()));
  return file + record_block;
}

TEST(MdxHandMadeTest, AnEngineOneFileOfOtherBytesImportsAsWorkedOutByHand) {
  ImportRun run;
  run.write("hand.mdx", hand_made_mdx());
  RecordingSink sink;
  auto summary = run.run("hand.mdx", {}, sink);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->entries, 2U);
  EXPECT_EQ(summary->resources, 0U);
  EXPECT_EQ(summary->warnings, 0U);
  ASSERT_EQ(sink.entries.size(), 2U);
  const auto& apple = sink.entries[0];
  EXPECT_EQ(apple.source_id, "0");
  EXPECT_EQ(apple.source_line, 1U);
  ASSERT_EQ(apple.headwords.size(), 2U);
  EXPECT_EQ(apple.headwords[0].text, "apple");
  EXPECT_EQ(apple.headwords[1].text, "pear");
  EXPECT_EQ(apple.headwords[1].search_form, "pear");
  EXPECT_EQ(apple.html, "<b>apple</b> a <i>fruit</i>");
  ASSERT_EQ(apple.zones.size(), 1U);
  EXPECT_EQ(apple.zones[0].text, "apple a fruit");
  // SHA-256 of the 27 bytes of the article text, as sha256sum gives it.
  EXPECT_EQ(apple.source_fingerprint,
            "0506d5723e76f7e73f8eb2c027025a66c5c953bd05ef0ff447cacb459d0d9eab");
  const auto& plum = sink.entries[1];
  EXPECT_EQ(plum.source_id, "2");
  ASSERT_EQ(plum.links.size(), 1U);
  EXPECT_EQ(plum.links[0].target, "apple");
  EXPECT_EQ(plum.links[0].label, "see apple");
  ASSERT_EQ(sink.metadata_seen.size(), 1U);
  EXPECT_EQ(sink.metadata_seen[0].title, "Hand made");
  EXPECT_EQ(sink.metadata_seen[0].source_encoding, "UTF-8");
}

}  // namespace
}  // namespace vorlane_mdx_import::testing
