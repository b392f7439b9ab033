#pragma once

#include <string>

#include "quillet/writer/mdict_writer.hpp"

namespace quillet::writer {

// The header section: the big-endian byte length of the UTF-16LE header
// text, the text (the element, CR LF and a closing NUL), then its Adler-32
// little-endian. Keys compare without case and keep their punctuation.
[[nodiscard]] std::string header_section(const WriterOptions& options);

// UTF-16LE of well-formed UTF-8.
[[nodiscard]] std::string utf16le(std::string_view utf8);

}  // namespace quillet::writer
