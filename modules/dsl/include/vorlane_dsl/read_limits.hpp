#pragma once

#include <cstdint>

namespace vorlane_dsl {

// What an archive or compressed file that the host did not re-pack may
// hold, the same as the host's own check of a ZIP source: entries, total
// unpacked bytes and the unpacked-to-packed ratio of one entry (a packed
// size of 0 counting as 1).
inline constexpr std::uint64_t kMaxArchiveEntries = 100'000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 34'359'738'368;  // 32 GiB
inline constexpr std::uint64_t kMaxPackRatio = 2'000;

// The limits of one unpacked stream, as a value so that a test can lower
// them.
struct UnpackLimits {
  std::uint64_t max_bytes = kMaxUnpackedBytes;
  std::uint64_t max_ratio = kMaxPackRatio;
};

// The most source text one card may take (headword and body lines, after
// decoding to UTF-8). A larger card is skipped with a diagnostic, so a
// runaway line or card never costs more memory than this.
inline constexpr std::uint64_t kMaxCardBytes = 4 * 1024 * 1024;

// The most article HTML one card may make; past it the card is skipped with
// a diagnostic (a batch record above 32 MiB must travel alone, and the
// host's canary refuses articles above 8 MiB).
inline constexpr std::uint64_t kMaxArticleHtmlBytes = 6 * 1024 * 1024;

// The annotation beside a dictionary is read up to this size.
inline constexpr std::uint64_t kMaxAnnotationBytes = 1024 * 1024;

// Headword forms one headword line expands into (its optional parts each
// present or left out).
inline constexpr std::size_t kMaxHeadwordForms = 64;

// Nested subentries are not a DSL feature; past one level "@" lines are text.
// Subentries per card are bounded like the cards themselves.
inline constexpr std::size_t kMaxSubentries = 4096;

}  // namespace vorlane_dsl
