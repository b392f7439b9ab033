/*
 * Turns a byte source of some encoding into UTF-8 text, chunk by chunk. DecodedStream::open reads
 * a sample from the start, takes the encoding from the user's choice or from detect_encoding, and
 * opens two ICU converters that meet in a UTF-16 pivot buffer. The sample cannot be read from the
 * source twice, so it is kept in pending_ and becomes the first input of read. Converter state
 * lasts from one read to the next, which lets a character cut between two chunks come out whole.
 * decode_all runs the same path to the end and gathers the text under a limit.
 */
#include "vorlane_dsl/text_decoder.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_dsl {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr std::size_t kChunkBytes = 65536;
constexpr std::size_t kDetectBytes = 4096;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool starts_with(std::span<const char> head, std::string_view prefix) {
  return head.size() >= prefix.size() &&
         std::memcmp(head.data(), prefix.data(), prefix.size()) == 0;
}

// UTF-16 without a mark: text below U+2000 (Latin, Cyrillic, Greek, ...)
// puts a byte below 0x20 into the high half of nearly every unit, which
// 8-bit text hardly ever holds; at least 70% of the units on one side and
// under half as many on the other.
std::string utf16_by_high_bytes(std::span<const char> head) {
  std::size_t even = 0;
  std::size_t odd = 0;
  const std::size_t pairs = head.size() / 2;
  // Tabs and line ends are the control bytes 8-bit text does hold.
  const auto high = [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
  };
  // Little-endian text has its high bytes at odd places. "Cat" as 43 00 61 00 74 00 gives three
  // pairs, odd 3 and even 0: 30 >= 21 and 0 < 3, so UTF-16LE.
  for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
    if (high(head[i])) ++even;
    if (high(head[i + 1])) ++odd;
  }
  if (pairs < 2) return {};
  if (odd * 10 >= pairs * 7 && even * 2 < odd) return "UTF-16LE";
  if (even * 10 >= pairs * 7 && odd * 2 < even) return "UTF-16BE";
  return {};
}

// Well-formed UTF-8, allowing a sequence cut by the end of the sample.
bool utf8_sample(std::span<const char> head) {
  std::string_view text(head.data(), head.size());
  // A UTF-8 sequence has at most four bytes, so a cut leaves at most three of them at the end;
  // dropping 0 to 3 bytes covers each case. A full sample that ends on the first byte of a
  // two-byte Cyrillic letter passes at cut 1.
  for (std::size_t cut = 0; cut < 4 && cut <= text.size(); ++cut) {
    if (vorlane_model::text::is_valid_utf8(text.substr(0, text.size() - cut))) return true;
    if (head.size() < kDetectBytes) return false;  // the whole file: no cut
  }
  return false;
}

std::string header_code_page(std::span<const char> head) {
  const std::string_view text(head.data(), head.size());
  // The leading "#" keeps the first name from matching inside "#SOURCE_CODE_PAGE". A header
  // without a quoted value on its own line is passed over and the next name is tried.
  for (const std::string_view name : {"#CODE_PAGE", "#SOURCE_CODE_PAGE"}) {
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) continue;
    const std::size_t open = text.find('"', at);
    const std::size_t line_end = text.find('\n', at);
    // On a last line without a line end, line_end is npos, the largest value, so both comparisons
    // still let the quotes through.
    if (open == std::string_view::npos || open > line_end) continue;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos || close > line_end) continue;
    return code_page_label(text.substr(open + 1, close - open - 1));
  }
  return {};
}

}  // namespace

// Names are compared exactly. An unlisted value is returned unchanged, so it works if ICU knows it
// as a converter name and otherwise fails in DecodedStream::open.
std::string code_page_label(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kPages = {{
      {"Cyrillic", "windows-1251"},
      {"Latin", "windows-1252"},
      {"EasternEuropean", "windows-1250"},
      {"Greek", "windows-1253"},
      {"Turkish", "windows-1254"},
      {"Hebrew", "windows-1255"},
      {"Arabic", "windows-1256"},
      {"Baltic", "windows-1257"},
      {"Vietnamese", "windows-1258"},
      {"Thai", "windows-874"},
  }};
  for (const auto& [name, label] : kPages) {
    if (name == value) return std::string(label);
  }
  return std::string(value);
}

// The order of the tests matters. A byte order mark settles the question at once. UTF-16 must be
// tried before UTF-8, because Latin text in UTF-16 such as 43 00 61 00 is also well-formed UTF-8.
// The header is read only when both have failed, and windows-1251 is the last resort.
std::string detect_encoding(std::span<const char> head) {
  if (starts_with(head, kBom)) return "UTF-8";
  if (starts_with(head, "\xFF\xFE")) return "UTF-16LE";
  if (starts_with(head, "\xFE\xFF")) return "UTF-16BE";
  head = head.first(std::min(head.size(), kDetectBytes));
  if (auto utf16 = utf16_by_high_bytes(head); !utf16.empty()) return utf16;
  if (utf8_sample(head)) return "UTF-8";
  if (auto page = header_code_page(head); !page.empty()) return page;
  return "windows-1251";
}

// The two pivot pointers mark the UTF-16 units that are decoded but not yet written as UTF-8, and
// they must survive between calls. They point into this object's own array, so a copied or moved
// object would still point into the old one.
struct DecodedStream::Converters {
  UConverter* source = nullptr;
  UConverter* utf8 = nullptr;
  std::array<UChar, 8192> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  ~Converters() {
    if (source != nullptr) ucnv_close(source);
    if (utf8 != nullptr) ucnv_close(utf8);
  }
};

DecodedStream::DecodedStream(ByteSource& source, std::string encoding,
                             std::unique_ptr<Converters> converters)
    : source_(source),
      encoding_(std::move(encoding)),
      converters_(std::move(converters)),
      buffer_(kChunkBytes) {}

DecodedStream::~DecodedStream() = default;

Result<std::unique_ptr<DecodedStream>> DecodedStream::open(
    ByteSource& source, const vorlane_model::import::EncodingChoice& choice) {
  std::vector<char> head(kDetectBytes);
  std::size_t filled = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the sample is full or
  // the source ends. utf8_sample depends on this: it takes a short sample for the whole file.
  while (filled < head.size()) {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t count, source.read(std::span(head).subspan(filled)));
    if (count == 0) break;
    filled += count;
  }
  head.resize(filled);
  const std::string label = choice.is_auto() ? detect_encoding(head) : *choice.manual_label;
  auto converters = std::make_unique<Converters>();
  UErrorCode status = U_ZERO_ERROR;
  if (!label.empty()) converters->source = ucnv_open(label.c_str(), &status);
  if (label.empty() || U_FAILURE(status) || converters->source == nullptr) {
    return fail("invalid_encoding", "Неизвестная кодировка: " + label);
  }
  converters->utf8 = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) return fail("internal_error", "Не удалось открыть кодировку UTF-8");
  // Bytes that do not fit the encoding become a substitution character, so one damaged spot does
  // not stop the whole import.
  ucnv_setToUCallBack(converters->source, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
  ucnv_setFromUCallBack(converters->utf8, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                        nullptr, &status);
  std::unique_ptr<DecodedStream> stream(new DecodedStream(source, label, std::move(converters)));
  stream->pending_ = std::move(head);
  return stream;
}

// Appends to out. With flush set, the converter is told that no more input follows, so a sequence
// left incomplete is dealt with now and not held for the next call.
Result<void> DecodedStream::convert(std::span<const char> input, bool flush, std::string& out) {
  auto& c = *converters_;
  const char* from = input.data();
  const char* from_end = input.data() + input.size();
  for (;;) {
    const std::size_t before = out.size();
    // Room for three bytes per input byte: a windows-1251 letter needs two and its euro sign
    // three. The extra 64 bytes give the final call, with empty input, somewhere to write. The
    // pointers are taken after the resize, as it may move the text.
    out.resize(before + input.size() * 3 + 64);
    char* to = out.data() + before;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(c.utf8, c.source, &to, out.data() + out.size(), &from, from_end, c.pivot.data(),
                   &c.pivot_source, &c.pivot_target, c.pivot.data() + c.pivot.size(), false, flush,
                   &status);
    // Cuts off the unused room, and must happen before the status is looked at, so that the next
    // turn appends right behind what was written.
    out.resize(static_cast<std::size_t>(to - out.data()));
    // ICU has moved from and the pivot pointers past what it used, so another turn goes on from
    // there with fresh room.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return fail("invalid_encoding", "Не удалось перекодировать источник");
    return {};
  }
}

// True means "call again", not "text was added": the call that meets the end of the source still
// returns true, and the next one returns false.
Result<bool> DecodedStream::read(std::string& out) {
  if (ended_) return false;
  const std::size_t start = out.size();
  if (!pending_.empty()) {
    VORLANE_TRY(convert(pending_, false, out));
    pending_.clear();
  } else {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t count, source_.read(buffer_));
    if (count == 0) ended_ = true;
    // Runs even for a count of 0, with flush set, to get out what the converters still hold.
    VORLANE_TRY(convert(std::span(buffer_).first(count), ended_, out));
  }
  // The mark is sought from start on, as out may already hold the caller's text. One check serves
  // all Unicode encodings, because FF FE read as UTF-16LE also comes out as EF BB BF.
  if (at_start_ && out.size() > start) {
    if (std::string_view(out).substr(start).starts_with(kBom)) out.erase(start, kBom.size());
    at_start_ = out.size() == start;
  }
  return true;
}

Result<std::string> decode_all(ByteSource& source,
                               const vorlane_model::import::EncodingChoice& choice,
                               std::uint64_t limit) {
  VORLANE_ASSIGN_OR_RETURN(auto stream, DecodedStream::open(source, choice));
  std::string text;
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(const bool more, stream->read(text));
    if (!more) break;
    // The limit counts decoded bytes, not source bytes: 600 Cyrillic letters in windows-1251
    // become 1200 bytes and break a limit of 1000. The check follows each read, so the text can
    // pass the limit by one chunk before it fails.
    if (text.size() > limit) return fail("invalid_source", "Файл слишком велик");
  }
  return text;
}

}  // namespace vorlane_dsl
