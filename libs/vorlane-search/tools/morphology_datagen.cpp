// Packs the installed WordNet 3.0 files and the OpenCorpora dictionary of the
// az package into the compact blobs that the library embeds (layout in
// src/morphology/blob_format.hpp). Runs at build time only; any surprise in
// the input stops the build, so a blob that is embedded was fully checked.
//
//   morphology_datagen english <wordnet dir> <output file>
//   morphology_datagen russian <az dicts dir> <output file>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../src/morphology/blob_format.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/json/value.hpp"

namespace {

namespace blob = vorlane_search::morphology::blob;
using vorlane_model::json::Value;

// Ends the run through the handler in main, which returns 1. Both pack functions save as their
// last step, so a failed check leaves the output file untouched.
[[noreturn]] void die(const std::string& message) {
  throw std::runtime_error(message);
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode matters for the array and dawg files, where newline translation would alter the
  // numbers.
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) die("cannot read " + path.string());
  return std::move(text).str();
}

// Collects the blob in memory. Numbers are stored low byte first, and every section opens with a
// 32-bit count and ends on a multiple of four bytes, so the next count is aligned.
class BlobWriter {
 public:
  void u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<char>(value >> shift));
  }
  void pad() {
    while (out_.size() % 4 != 0) out_.push_back('\0');
  }
  // Writes the count, then one more offset than there are items, then the joined text. {"ab", "c"}
  // gives 2, the offsets 0, 2, 3, the bytes "abc" and one zero of padding. Item i runs from offset
  // i to offset i + 1, so no separators are needed.
  void strings(const std::vector<std::string>& items) {
    u32(checked(items.size()));
    std::uint32_t offset = 0;
    u32(0);
    for (const auto& item : items) {
      offset += checked(item.size());
      u32(offset);
    }
    for (const auto& item : items) out_ += item;
    pad();
  }
  void u32s(const std::vector<std::uint32_t>& values) {
    u32(checked(values.size()));
    for (auto value : values) u32(value);
  }
  void u16s(const std::vector<std::uint16_t>& values) {
    u32(checked(values.size()));
    for (auto value : values) {
      out_.push_back(static_cast<char>(value));
      out_.push_back(static_cast<char>(value >> 8));
    }
    // An odd number of values ends two bytes short of the alignment.
    pad();
  }
  void bytes(std::string_view data) {
    u32(checked(data.size()));
    out_ += data;
    pad();
  }

  // Written beside the target and renamed over it, so an interrupted build
  // never leaves a truncated blob that a later build would embed.
  void save(const std::filesystem::path& path) const {
    if (auto saved = vorlane_model::fs::write_file_durable(path, out_); !saved)
      die("cannot write " + path.string() + ": " + saved.error().text());
  }

 private:
  // Stops the build where the cast would otherwise cut a size down to 32 bits without notice.
  static std::uint32_t checked(std::size_t size) {
    if (size > 0xFFFFFFF0u) die("section too large");
    return static_cast<std::uint32_t>(size);
  }
  std::string out_;
};

// The lines are views into `text`, so the caller must keep that string alive while using them.
// Empty lines inside the text are kept, but a final newline adds no extra one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Runs of spaces count as one separator and a blank line gives no words. The words are copies and
// may outlive the line.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    auto start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    auto end = line.find(' ', start);
    words.emplace_back(line.substr(start, end - start));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return words;
}

// The position here is also the bit in the lemma masks and the place of the exception list in the
// blob, so reordering the names changes the meaning of the data.
constexpr const char* kWordNetParts[blob::kPartsOfSpeech] = {"noun", "verb", "adj", "adv"};

// The bases of form i are bases[first_base[i]] up to, but not including, bases[first_base[i + 1]].
// With "axes" giving "ax" and "axis", and "geese" giving "goose", first_base is {0, 2, 3}. The
// leading 0 makes this hold for the first form too.
struct ExceptionList {
  std::vector<std::string> forms;
  std::vector<std::uint32_t> first_base{0};
  std::vector<std::string> bases;
};

void pack_english(const std::filesystem::path& dir, const std::filesystem::path& output) {
  // Merges the four index files, and being an ordered map it also hands out the lemmas sorted by
  // bytes.
  std::map<std::string, std::uint8_t> lemmas;
  std::vector<ExceptionList> exception_lists(blob::kPartsOfSpeech);
  for (int part = 0; part < blob::kPartsOfSpeech; ++part) {
    auto index = read_file(dir / (std::string("index.") + kWordNetParts[part]));
    bool licence_seen = false;
    std::size_t count = 0;
    for (auto line : split_lines(index)) {
      // Lines that open with two spaces are the licence header; it is also the only place where
      // the WordNet version can be checked.
      if (line.starts_with("  ")) {
        licence_seen = licence_seen || line.find("WordNet 3.0 Copyright") != std::string_view::npos;
        continue;
      }
      if (line.empty()) continue;
      auto end = line.find(' ');
      if (end == 0 || end == std::string_view::npos)
        die("malformed index line: " + std::string(line));
      // A new lemma starts with mask 0 and gains one bit per part: a noun (1) that is also a verb
      // (2) ends up with 3.
      lemmas[std::string(line.substr(0, end))] |= static_cast<std::uint8_t>(1u << part);
      ++count;
    }
    if (!licence_seen) die(std::string("index.") + kWordNetParts[part] + " is not WordNet 3.0");
    if (count == 0) die(std::string("index.") + kWordNetParts[part] + " holds no lemma");

    // A form listed twice keeps all its bases, in the order of the file.
    std::map<std::string, std::vector<std::string>> exceptions;
    auto exc = read_file(dir / (std::string(kWordNetParts[part]) + ".exc"));
    for (auto line : split_lines(exc)) {
      auto words = split_words(line);
      if (words.empty()) continue;
      if (words.size() < 2) die("exception without base form: " + std::string(line));
      auto& bases = exceptions[words[0]];
      for (std::size_t i = 1; i < words.size(); ++i) {
        // A base repeated for the same form is kept once, at its first place.
        if (std::find(bases.begin(), bases.end(), words[i]) == bases.end())
          bases.push_back(words[i]);
      }
    }
    auto& list = exception_lists[part];
    for (auto& [form, form_bases] : exceptions) {
      list.forms.push_back(form);
      list.bases.insert(list.bases.end(), form_bases.begin(), form_bases.end());
      // Taken after the insertion, so it is the end of this form's bases and the start of the next
      // one's.
      list.first_base.push_back(static_cast<std::uint32_t>(list.bases.size()));
    }
  }

  BlobWriter out;
  out.u32(blob::kEnglishMagic);
  out.u32(blob::kFormatVersion);
  std::vector<std::string> names;
  std::string masks;
  // One loop fills both, so byte i of the masks belongs to name i.
  for (auto& [lemma, mask] : lemmas) {
    names.push_back(lemma);
    masks.push_back(static_cast<char>(mask));
  }
  out.strings(names);
  out.bytes(masks);
  // All four lists are written, in the order of the parts, even when one is empty.
  for (const auto& list : exception_lists) {
    out.strings(list.forms);
    out.u32s(list.first_base);
    out.strings(list.bases);
  }
  out.save(output);
}

// meta.json is a list of [key, value] pairs.
const Value& meta_value(const Value& meta, std::string_view key) {
  // Returns a reference into `meta`, which must outlive it. The first pair with the key wins, and
  // a missing key stops the build.
  for (const auto& pair : meta) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() &&
        pair[0].get<std::string>() == key) {
      return pair[1];
    }
  }
  die("meta.json has no " + std::string(key));
}

std::uint32_t read_u32(std::string_view data, std::size_t at) {
  if (at + 4 > data.size()) die("unexpected end of data");
  std::uint32_t value = 0;
  // Goes from the highest byte down, so the bytes 01 02 00 00 give 513. The cast to unsigned char
  // keeps bytes from 0x80 up from being sign-extended.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

std::uint16_t read_u16(std::string_view data, std::size_t at) {
  if (at + 2 > data.size()) die("unexpected end of data");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    (static_cast<unsigned char>(data[at + 1]) << 8));
}

void pack_russian(const std::filesystem::path& dir, const std::filesystem::path& output) {
  // The data tag names this exact dictionary; any other one must not be
  // embedded under it.
  auto meta = Value::parse(read_file(dir / "meta.json"));
  if (meta_value(meta, "language_code") != "ru") die("meta.json: not a Russian dictionary");
  if (meta_value(meta, "format_version") != "2.4") die("meta.json: unexpected format_version");
  if (meta_value(meta, "source_version") != "0.92" ||
      meta_value(meta, "source_revision") != "394551") {
    die("meta.json: not OpenCorpora 0.92 revision 394551");
  }
  std::vector<std::string> prefixes;
  for (const auto& prefix : meta_value(meta, "compile_options").at("paradigm_prefixes")) {
    prefixes.push_back(prefix.get<std::string>());
  }
  if (prefixes.empty() || prefixes.size() > 0xFFFF) die("meta.json: bad paradigm_prefixes");

  std::vector<std::string> suffixes;
  for (const auto& suffix : Value::parse(read_file(dir / "suffixes.json"))) {
    suffixes.push_back(suffix.get<std::string>());
  }
  // Paradigms refer to suffixes by 16-bit id, so 0x10000 entries, with ids 0 to 0xFFFF, are the
  // most that can be addressed.
  if (suffixes.size() != meta_value(meta, "suffixes_length").get<std::size_t>() ||
      suffixes.size() > 0x10000) {
    die("suffixes.json: unexpected length");
  }

  auto paradigm_data = read_file(dir / "paradigms.array");
  std::size_t at = 0;
  std::size_t paradigm_count = read_u16(paradigm_data, at);
  at += 2;
  if (paradigm_count != meta_value(meta, "paradigms_length").get<std::size_t>()) {
    die("paradigms.array: unexpected count");
  }
  // Paradigm p covers forms from paradigm_begin[p] up to paradigm_begin[p + 1], hence the leading
  // 0.
  std::vector<std::uint32_t> paradigm_begin{0};
  std::vector<std::uint16_t> forms;
  for (std::size_t p = 0; p < paradigm_count; ++p) {
    std::size_t length = read_u16(paradigm_data, at);
    at += 2;
    // A paradigm is three runs of equal length: suffix ids, tag ids and prefix ids. With length 6,
    // n is 2: values 0 and 1 are suffixes, 2 and 3 tags, 4 and 5 prefixes, and four values reach
    // `forms`.
    if (length == 0 || length % 3 != 0) die("paradigms.array: bad paradigm length");
    std::size_t n = length / 3;
    std::vector<std::uint16_t> values(length);
    for (std::size_t i = 0; i < length; ++i) values[i] = read_u16(paradigm_data, at + 2 * i);
    at += 2 * length;
    // Suffix ids, then (tags skipped, the lemma does not need them) prefix ids.
    for (std::size_t i = 0; i < n; ++i) {
      // Checked here so that each stored id has an entry in the suffix table of the same blob; the
      // prefix ids below get the same check.
      if (values[i] >= suffixes.size()) die("paradigms.array: suffix id out of range");
      forms.push_back(values[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (values[2 * n + i] >= prefixes.size()) die("paradigms.array: prefix id out of range");
      forms.push_back(values[2 * n + i]);
    }
    paradigm_begin.push_back(static_cast<std::uint32_t>(forms.size()));
  }
  // Leftover bytes would mean that the lengths were misread, even if each paradigm looked valid.
  if (at != paradigm_data.size()) die("paradigms.array: trailing bytes");

  auto dawg = read_file(dir / "words.dawg");
  std::size_t unit_count = read_u32(dawg, 0);
  // The file holds a unit count, the units of four bytes each, a guide count and two guide bytes
  // per unit. This makes sure that both counts and all units can be read before memory is set
  // aside for them.
  if (unit_count == 0 || 4 + 4 * unit_count + 4 > dawg.size()) die("words.dawg: bad unit count");
  std::vector<std::uint32_t> units(unit_count);
  for (std::size_t i = 0; i < unit_count; ++i) units[i] = read_u32(dawg, 4 + 4 * i);
  std::size_t guide_at = 4 + 4 * unit_count;
  std::size_t guide_count = read_u32(dawg, guide_at);
  // With 10 units the guide count sits at byte 44 and the file must be exactly 44 + 4 + 20 = 68
  // bytes long.
  if (guide_count != unit_count || guide_at + 4 + 2 * guide_count != dawg.size()) {
    die("words.dawg: guide does not match the dictionary");
  }

  BlobWriter out;
  out.u32(blob::kRussianMagic);
  out.u32(blob::kFormatVersion);
  out.strings(prefixes);
  out.strings(suffixes);
  out.u32s(paradigm_begin);
  out.u16s(forms);
  out.u32s(units);
  // Skips the guide's own count, since bytes() writes the length of the section itself.
  out.bytes(std::string_view(dawg).substr(guide_at + 4));
  out.save(output);
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage returns 2 and a failed run 1; both are non-zero, which a build step takes as
  // failure.
  if (argc != 4) {
    std::cerr << "usage: morphology_datagen english|russian <input dir> <output file>\n";
    return 2;
  }
  try {
    std::string_view kind = argv[1];
    if (kind == "english") {
      pack_english(argv[2], argv[3]);
    } else if (kind == "russian") {
      pack_russian(argv[2], argv[3]);
    } else {
      die("unknown data set " + std::string(kind));
    }
  } catch (const std::exception& error) {
    std::cerr << "morphology_datagen: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
