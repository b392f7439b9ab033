// Packs the gb18030 and Big5 indexes of the WHATWG Encoding Standard, as the
// npm package text-encoding 0.7.0 ships them in lib/encoding-indexes.js, into
// the C++ tables that the legacy text decoders read (declared in
// src/format/common/legacy_tables.hpp). Runs at build time only; any surprise
// in the input stops the build, so a table that is compiled in was checked.
//
//   text_tables_datagen <encoding-indexes.js> <output .cpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../src/format/common/legacy_tables.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/json/document.hpp"

namespace {

namespace tables = quillet::format::common::encoding::tables;
using vorlane_model::json::Value;

// Throws instead of exiting, so main reports each failure in one place. Being noreturn, it lets
// callers use a checked value straight after the test.
[[noreturn]] void die(const std::string& message) {
  throw std::runtime_error(message);
}

// The script is some 530 KB; anything far larger is not the file meant.
std::string read_script(const std::filesystem::path& path) {
  // 4 MiB. The size is tested after each append, so the text can pass the limit by at most one
  // 65536-byte buffer before the run stops.
  constexpr std::size_t kMostBytes = 4 << 20;
  auto file = vorlane_model::fs::open_read(path);
  if (!file) die("cannot open " + path.string() + ": " + file.error().text());
  std::string text;
  std::array<std::byte, 1 << 16> buffer{};
  while (true) {
    auto got = vorlane_model::fs::read_some(file->get(), buffer);
    if (!got) die("cannot read " + path.string() + ": " + got.error().text());
    // A read of zero bytes is the end of the file and the only way out of the loop other than die.
    if (*got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
    if (text.size() > kMostBytes) die(path.string() + " is larger than the indexes can be");
  }
}

// The script assigns one object literal, which is plain JSON, to
// global["encoding-indexes"].
Value parse_indexes(std::string_view script) {
  constexpr std::string_view kMarker = "global[\"encoding-indexes\"] =";
  auto marker = script.find(kMarker);
  if (marker == std::string_view::npos) die("no encoding-indexes object in the script");
  auto begin = script.find('{', marker + kMarker.size());
  // Takes the last "};" in the script. If the only one lies before the opening brace, the check
  // below stops the run.
  auto end = script.rfind("};");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
    die("the encoding-indexes object has no end");
  // The length takes in the closing brace but not the semicolon, which JSON would reject: with
  // begin 40 and end 100 it is 61, covering positions 40 to 100.
  auto parsed = vorlane_model::json::parse_value(script.substr(begin, end + 1 - begin));
  if (!parsed) die("the encoding-indexes object is not JSON: " + parsed.error().message);
  return std::move(*parsed);
}

// Returns a reference into the parsed document, which must outlive it. The exact row count matters
// because a C++ array given too few initializers compiles and fills the rest with zeros, so a
// short index would go unnoticed.
const Value& index_of(const Value& indexes, const char* name, std::size_t size) {
  if (!indexes.is_object() || !indexes.contains(name)) die(std::string("no index ") + name);
  const Value& index = indexes.at(name);
  if (!index.is_array() || index.size() != size)
    die(std::string("index ") + name + " does not have " + std::to_string(size) + " rows");
  return index;
}

// Refuses zero as well as null, negative and fractional numbers, which leaves 0 free for big5_rows
// to mark a pointer without a character.
std::uint32_t code_point_of(const Value& value, const char* name) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0 ||
      value.get<std::uint64_t>() > 0x10FFFF)
    die(std::string("index ") + name + " holds something other than a code point");
  return value.get<std::uint32_t>();
}

std::vector<std::uint16_t> gb18030_rows(const Value& indexes) {
  std::vector<std::uint16_t> rows;
  for (const Value& value : index_of(indexes, "gb18030", tables::kGb18030Pointers)) {
    std::uint32_t code_point = code_point_of(value, "gb18030");
    // Guards the narrowing below: 0x10000 would otherwise be stored as 0.
    if (code_point > 0xFFFF) die("index gb18030 leaves the BMP");
    rows.push_back(static_cast<std::uint16_t>(code_point));
  }
  return rows;
}

std::vector<tables::RangeRow> gb18030_ranges(const Value& indexes) {
  std::vector<tables::RangeRow> rows;
  for (const Value& pair : index_of(indexes, "gb18030-ranges", tables::kGb18030RangeRows)) {
    // Only the first number is checked here, since a pointer may be 0, which code_point_of
    // refuses; the second goes through that function.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned())
      die("index gb18030-ranges holds something other than pairs");
    tables::RangeRow row{pair[0].get<std::uint32_t>(), code_point_of(pair[1], "gb18030-ranges")};
    // The first pointer must be 0 and each later one strictly greater, so pointers 0, 36, 36 stop
    // the build just as 0, 36, 20 would.
    if (rows.empty() ? row.pointer != 0 : row.pointer <= rows.back().pointer)
      die("index gb18030-ranges does not start at 0 and ascend");
    rows.push_back(row);
  }
  return rows;
}

// Splits code points that need more than 16 bits: the low half goes into one table, and one bit
// per pointer tells whether to add 0x20000. The byte count rounds up, so 10 pointers would take 2
// bytes, and the bits start out clear.
struct Big5Rows {
  std::vector<std::uint16_t> low;
  std::vector<std::uint8_t> plane_two = std::vector<std::uint8_t>((tables::kBig5Pointers + 7) / 8);
};

Big5Rows big5_rows(const Value& indexes) {
  Big5Rows rows;
  std::size_t pointer = 0;
  for (const Value& value : index_of(indexes, "big5", tables::kBig5Pointers)) {
    // A null row becomes 0 but still takes its place, so that later pointers don't shift. Since
    // U+20000 also has a low half of 0, only a zero with its bit clear means no character.
    std::uint32_t code_point = value.is_null() ? 0 : code_point_of(value, "big5");
    // One bit can tell apart only two planes, so a code point such as 0x1F600, in plane 1, has to
    // stop the build.
    if (code_point > 0xFFFF && code_point >> 16 != 2) die("index big5 leaves the BMP and plane 2");
    // Pointer 19 sets bit 3 of byte 2. For 0x20547 the bit is set and the low table gets 0x0547.
    if (code_point > 0xFFFF)
      rows.plane_two[pointer / 8] |= static_cast<std::uint8_t>(1 << pointer % 8);
    rows.low.push_back(static_cast<std::uint16_t>(code_point & 0xFFFF));
    ++pointer;
  }
  return rows;
}

// The size is passed as text and written out as it stands, so the compiler works it out from the
// header's constants when it builds the generated source.
template <class Integer>
void write_array(std::ostream& out, std::string_view type, std::string_view name,
                 std::string_view size, const std::vector<Integer>& values) {
  out << "const std::array<" << type << ", " << size << "> " << name << " = {";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The unary plus promotes the value to int; without it a uint8_t would print as a character
    // instead of a number. The stream goes back to decimal after each value, since std::hex stays
    // in force.
    out << (i % 12 == 0 ? "\n    " : " ") << "0x" << std::hex << +values[i] << std::dec << ",";
  }
  out << "\n};\n\n";
}

// Builds the whole source in memory, so a bad index ends the run before the output is touched. The
// text uses RangeRow and the size constants without defining them and so depends on the include it
// writes.
std::string source_text(const Value& indexes) {
  std::ostringstream out;
  out << "// Made by the build (tools/text_tables_datagen.cpp) from lib/encoding-indexes.js\n"
         "// of the npm package text-encoding 0.7.0; not kept in the repository.\n"
         "#include \"format/common/legacy_tables.hpp\"\n\n"
         "namespace quillet::format::common::encoding::tables {\n\n";
  write_array(out, "std::uint16_t", "kGb18030", "kGb18030Pointers", gb18030_rows(indexes));
  // Two opening braces, one for std::array and one for the array inside it, because the rows are
  // braced themselves. The plain numbers from write_array need only one.
  out << "const std::array<RangeRow, kGb18030RangeRows> kGb18030Ranges = {{";
  for (const tables::RangeRow& row : gb18030_ranges(indexes)) {
    // The pointer is written in decimal and the code point in hex, so pointer 36 with code point
    // 0xA5 comes out as {36, 0xa5}.
    out << "\n    {" << row.pointer << ", 0x" << std::hex << row.code_point << std::dec << "},";
  }
  out << "\n}};\n\n";
  Big5Rows big5 = big5_rows(indexes);
  write_array(out, "std::uint16_t", "kBig5Low", "kBig5Pointers", big5.low);
  write_array(out, "std::uint8_t", "kBig5PlaneTwo", "(kBig5Pointers + 7) / 8", big5.plane_two);
  out << "}  // namespace quillet::format::common::encoding::tables\n";
  return std::move(out).str();
}

}  // namespace

// Exit status 2 means wrong arguments and 1 a failure while reading, checking or writing; either
// is non-zero, which lets a build step stop on it.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: text_tables_datagen <encoding-indexes.js> <output .cpp>\n";
    return 2;
  }
  try {
    std::string source = source_text(parse_indexes(read_script(argv[1])));
    // Written beside the target and renamed over it, so an interrupted build
    // never leaves a truncated table that a later build would compile.
    if (auto saved = vorlane_model::fs::write_file_durable(argv[2], source); !saved)
      die(std::string("cannot write ") + argv[2] + ": " + saved.error().text());
  } catch (const std::exception& failure) {
    // Catches what die throws and also standard exceptions from the libraries, so they too end
    // with a message and status 1.
    std::cerr << "text_tables_datagen: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
