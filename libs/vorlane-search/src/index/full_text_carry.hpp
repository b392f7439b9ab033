#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_search::index::detail {

// What the full-text phase of a segment needs of each article, gathered by
// the headword phase that has just read and parsed the same articles: the
// document id, the entry id and form its rankings are ordered by, and the
// five full-text columns. The full-text phase that follows then neither
// parses the package's articles again nor looks each document up. Held by
// the index under its writer mutex, in memory only: a restart, a second
// headword phase or any removal of documents drops it, and the phase reads
// the package as before.
class FullTextCarry {
 public:
  // Bytes of article text held at most; a larger segment is not carried.
  static constexpr std::size_t kMaxBytes = std::size_t{192} << 20;

  struct Article {
    std::int64_t document = 0;
    // The entry id, the form, then the five columns, back to back.
    std::string texts;
    std::array<std::uint32_t, 7> ends{};

    [[nodiscard]] std::string_view text(std::size_t i) const {
      const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
      return std::string_view(texts).substr(begin, ends[i] - begin);
    }
    [[nodiscard]] std::string_view entry_id() const { return text(0); }
    [[nodiscard]] std::string_view sort_form() const { return text(1); }
    [[nodiscard]] std::array<std::string_view, 5> columns() const {
      return {text(2), text(3), text(4), text(5), text(6)};
    }

    template <class Column>
    static Article make(std::int64_t document, std::string_view entry_id,
                        std::string_view sort_form, const std::array<Column, 5>& columns) {
      Article article;
      article.document = document;
      std::size_t i = 0;
      auto append = [&](std::string_view text) {
        article.texts.append(text);
        article.ends[i++] = static_cast<std::uint32_t>(article.texts.size());
      };
      append(entry_id);
      append(sort_form);
      for (const auto& column : columns) append(column);
      return article;
    }
  };

  FullTextCarry(std::string generation, std::string dictionary_id, std::string dictionary_version)
      : generation_(std::move(generation)),
        dictionary_id_(std::move(dictionary_id)),
        dictionary_version_(std::move(dictionary_version)) {}

  // False once the segment outgrew the budget; the carry is then useless.
  bool add(Article article) {
    if (overflowed_) return false;
    bytes_ += sizeof(Article) + article.texts.size();
    if (bytes_ > kMaxBytes) {
      overflowed_ = true;
      articles_ = {};
      return false;
    }
    articles_.push_back(std::move(article));
    return true;
  }

  [[nodiscard]] bool holds(const std::string& generation, const std::string& dictionary_id,
                           const std::string& dictionary_version, std::uint64_t entries) const {
    return !overflowed_ && generation == generation_ && dictionary_id == dictionary_id_ &&
           dictionary_version == dictionary_version_ && articles_.size() == entries;
  }
  [[nodiscard]] bool overflowed() const { return overflowed_; }
  [[nodiscard]] const std::vector<Article>& articles() const { return articles_; }

 private:
  std::string generation_, dictionary_id_, dictionary_version_;
  std::vector<Article> articles_;
  std::size_t bytes_ = 0;
  bool overflowed_ = false;
};

}  // namespace vorlane_search::index::detail
