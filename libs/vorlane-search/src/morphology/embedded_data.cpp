/*
 * Places the two morphology blobs in read-only data through assembler directives and exposes each
 * as a byte span. Every blob sits between a begin and an end symbol, and the accessors build their
 * spans from that pair, so nothing is copied and no size is stored. The spans stay valid as long
 * as the program image is loaded.
 */
#include "embedded_data.hpp"

// The blobs are made by the build (tools/morphology_datagen.cpp) and pulled in
// whole by the assembler, which is far cheaper to compile than megabytes of
// array initialisers. The build passes their paths.
#if !defined(VORLANE_MORPHOLOGY_ENGLISH_BLOB) || !defined(VORLANE_MORPHOLOGY_RUSSIAN_BLOB)
#error "the build must define the paths of the morphology blobs"
#endif

// Aligns the start to 16 bytes and defines both labels around the file's bytes. The zero byte
// comes after the end label, so it is not part of the span. `.previous` returns to the section
// that was active before, so code emitted afterwards does not land in this one.
#define VORLANE_EMBED_BLOB(name, path)              \
  asm(".section .rodata.vorlane_morphology,\"a\"\n" \
      ".balign 16\n"                                \
      ".globl " name                                \
      "_begin\n"                                    \
      ".hidden " name "_begin\n" name               \
      "_begin:\n"                                   \
      ".incbin \"" path                             \
      "\"\n"                                        \
      ".globl " name                                \
      "_end\n"                                      \
      ".hidden " name "_end\n" name                 \
      "_end:\n"                                     \
      ".byte 0\n"                                   \
      ".previous\n")

VORLANE_EMBED_BLOB("vorlane_morphology_english", VORLANE_MORPHOLOGY_ENGLISH_BLOB);
VORLANE_EMBED_BLOB("vorlane_morphology_russian", VORLANE_MORPHOLOGY_RUSSIAN_BLOB);

extern "C" {
// These names must equal the macro's name argument plus `_begin` or `_end`, and C linkage keeps
// them unmangled so that they link.
extern const std::byte vorlane_morphology_english_begin[] __attribute__((visibility("hidden")));
extern const std::byte vorlane_morphology_english_end[] __attribute__((visibility("hidden")));
extern const std::byte vorlane_morphology_russian_begin[] __attribute__((visibility("hidden")));
extern const std::byte vorlane_morphology_russian_end[] __attribute__((visibility("hidden")));
}

namespace vorlane_search::morphology::embedded {

std::span<const std::byte> english_data() {
  return {vorlane_morphology_english_begin, vorlane_morphology_english_end};
}

std::span<const std::byte> russian_data() {
  return {vorlane_morphology_russian_begin, vorlane_morphology_russian_end};
}

}  // namespace vorlane_search::morphology::embedded
