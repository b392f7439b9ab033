/*
 * Builds the header section of a dictionary. One XML-like element is composed in UTF-8 from the
 * options, converted to UTF-16LE with a closing NUL, and framed by its length and checksum. The
 * UTF-16 conversion also serves the MDD keys.
 */
#include "header_section.hpp"

#include "stored_block.hpp"
#include "vorlane_model/text/markup_escape.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::writer {
namespace {

std::string xml_escaped(std::string_view value) {
  std::string out;
  // Malformed bytes are repaired first, because utf16le() expects well-formed input.
  vorlane_model::text::append_escaped_markup(out, vorlane_model::text::to_well_formed_utf8(value));
  return out;
}

void put_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string header_element(const WriterOptions& options) {
  const bool mdx = options.kind == types::FileKind::Mdx;
  std::string xml = mdx ? "<Dictionary" : "<Library_Data";
  xml += " GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\" Encrypted=\"0\"";
  if (mdx) xml += " Encoding=\"UTF-8\" Format=\"Html\"";
  xml += " KeyCaseSensitive=\"No\" StripKey=\"No\"";
  xml += " Title=\"" + xml_escaped(options.title) + "\"";
  xml += " Description=\"" + xml_escaped(options.description) + "\"";
  return xml + "/>\r\n";
}

}  // namespace

std::string utf16le(std::string_view utf8) {
  std::string out;
  // Two bytes out for each byte in is enough: one to three UTF-8 bytes become one unit, and four
  // become a surrogate pair of four bytes.
  out.reserve(utf8.size() * 2);
  auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = vorlane_model::text::next_code_point(utf8, pos);
    if (c < 0x10000) {
      unit(c);
    } else {
      // Above the basic plane a pair is needed: U+1F600 leaves 0xF600, whose high bits 0x3D give
      // 0xD83D and low bits 0x200 give 0xDE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3ff));
    }
  }
  return out;
}

std::string header_section(const WriterOptions& options) {
  // Two zero bytes make one UTF-16 NUL; it is part of the text, so both length and checksum cover
  // it.
  const std::string text = utf16le(header_element(options)) + std::string(2, '\0');
  std::string out;
  put_big_endian(out, text.size(), 4);
  out += text;
  put_le32(out, adler32_of(text));
  return out;
}

}  // namespace quillet::writer
