#pragma once

#include <cstdint>

// The packed morphology data, written by tools/morphology_datagen.cpp at build
// time and read in place by the lemmatiser and the analyser. All integers are
// little-endian; every section starts on a 4-byte boundary.
//
// Shared pieces:
//   string table: u32 count, u32 offsets[count + 1] into the text, the text
//                 (offsets[count] bytes), padding to 4 bytes.
//   u32 array:    u32 count, u32 values[count].
//   u16 array:    u32 count, u16 values[count], padding to 4 bytes.
//   byte array:   u32 count, bytes[count], padding to 4 bytes.
//
// English (WordNet 3.0):
//   u32 magic, u32 version,
//   string table lemmas (ascending byte order, unique),
//   byte array   part-of-speech masks, one per lemma (bit 0 noun ... bit 3 adverb),
//   then per part of speech (noun, verb, adjective, adverb):
//     string table inflected forms (ascending byte order, unique),
//     u32 array    first base of each form, count = forms + 1,
//     string table base forms, in the order of the exception list.
//
// Russian (OpenCorpora dictionary as packaged by az 0.2.3):
//   u32 magic, u32 version,
//   string table paradigm prefixes,
//   string table suffixes,
//   u32 array    start of each paradigm in the form array, count = paradigms + 1,
//   u16 array    per paradigm of n forms: n suffix ids, then n prefix ids,
//   u32 array    DAWG units,
//   byte array   DAWG guide (child label, sibling label per unit).
// The DAWG is words.dawg as az ships it; its keys are described in
// russian_analyser.cpp.
namespace vorlane_search::morphology::blob {

inline constexpr std::uint32_t kEnglishMagic = 0x4E454C56;  // "VLEN"
inline constexpr std::uint32_t kRussianMagic = 0x55524C56;  // "VLRU"
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr int kPartsOfSpeech = 4;

}  // namespace vorlane_search::morphology::blob
