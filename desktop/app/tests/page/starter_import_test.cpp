// A person's first import with the build's own starters: a fresh data folder,
// the starters install and the reader opens; a file manager has put a small
// DSL dictionary (its picture in the resource folder beside it) on the
// clipboard as a file list; the reader offers it, the offer is taken, the
// import runs to its end, a search finds the headword and its article shows
// the picture. The same again with an MDX and its MDD, with a UTF-16 DSL whose
// picture and sound are zipped beside it and whose cards link to each other,
// and with hits while a prefix is typed. A ZIP locked with AES-256 is asked
// a password for, and an archive of two dictionaries which one to import. The
// converter turns a copied DSL into an MDX with its MDD, and the dictionaries
// page exports an imported dictionary as MDict; quillet reads both results back.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_session.hpp"
#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet/types/file_kind.hpp"
#include "quillet/writer/mdict_writer.hpp"
#include "quillet_testing/resource_bytes.hpp"
#include "vorlane_desktop_testing/child_process.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::page_tests {
namespace {

namespace fs = std::filesystem;
namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;

// A 24×24 red PNG, so the picture is visible in the screenshots.
constexpr char kPicture[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x18\x00\x00"
    "\x00\x18\x08\x02\x00\x00\x00\x6f\x15\xaa\xaf\x00\x00\x00\x1f\x49\x44\x41\x54\x78\xda\x63"
    "\x38\xa1\xa1\x41\x15\xc4\x30\x6a\xd0\xa8\x41\xa3\x06\x8d\x1a\x34\x6a\xd0\xa8\x41\x03\x6f"
    "\x10\x00\xb5\x3b\x76\x1f\x7e\x37\x4c\xb9\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

constexpr const char* kHeadword = "вересковик";

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A UTF-8 DSL dictionary with its byte-order mark: one card of `headword`,
// its translation and `more` lines of the card.
std::string dsl_text(std::string_view title, std::string_view headword,
                     std::string_view translation, std::string_view more = "") {
  return "\xEF\xBB\xBF#NAME \"" + std::string(title) +
         "\"\n"
         "#INDEX_LANGUAGE \"Russian\"\n"
         "#CONTENTS_LANGUAGE \"Russian\"\n\n" +
         std::string(headword) + "\n\t[m1][trn]" + std::string(translation) + "[/trn][/m]\n" +
         std::string(more);
}

// The dictionary as a person has it, the picture in `<name>.dsl.files/`.
fs::path write_dsl_source(const fs::path& folder) {
  const fs::path dsl = folder / "heath.dsl";
  write_file(dsl, dsl_text("Вересковый словарь", kHeadword, "птица вересковых пустошей",
                           "\t[m1][s]heath.png[/s][/m]\n"));
  write_file(folder / "heath.dsl.files" / "heath.png",
             std::string_view(kPicture, sizeof kPicture - 1));
  return dsl;
}

// A half-second 8 kHz mono 8-bit PCM WAV of silence: the smallest sound a
// player accepts.
std::string wav_sound() {
  constexpr std::uint32_t samples = 4000;
  std::string out;
  const auto u32 = [&](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  };
  const auto u16 = [&](std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
  };
  out += "RIFF";
  u32(36 + samples);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  out += "data";
  u32(samples);
  out.append(samples, '\x80');
  return out;
}

// UTF-16LE with its byte-order mark, from UTF-8 text of the basic plane.
std::string utf16le(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
    std::uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
    for (std::size_t i = 1; i < length; ++i)
      code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    out += static_cast<char>(code & 0xFF);
    out += static_cast<char>(code >> 8);
    at += length;
  }
  return out;
}

// A ZIP of `members` written with libzip, not with our own writer; with a
// password, each member is encrypted with AES-256.
void write_zip(const fs::path& path,
               const std::vector<std::pair<std::string, std::string>>& members,
               const char* password = nullptr) {
  fs::create_directories(path.parent_path());
  int failed = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &failed);
  ASSERT_NE(archive, nullptr) << "zip_open failed: " << failed;
  for (const auto& [name, bytes] : members) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    if (password != nullptr) {
      ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                        password),
                0)
          << zip_strerror(archive);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

constexpr const char* kLinkedHeadword = "пустошь";

// The dictionary as UTF-16LE text, its picture and sound in
// `<name>.dsl.files.zip`, its first card linking to the second.
fs::path write_utf16_dsl_source(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path dsl = folder / "heath.dsl";
  write_file(dsl, utf16le("#NAME \"Вересковый словарь\"\r\n"
                          "#INDEX_LANGUAGE \"Russian\"\r\n"
                          "#CONTENTS_LANGUAGE \"Russian\"\r\n\r\n" +
                          std::string(kHeadword) +
                          "\r\n\t[m1][trn]птица вересковых пустошей[/trn][/m]\r\n"
                          "\t[m1][s]heath.png[/s] [s]call.wav[/s][/m]\r\n"
                          "\t[m1]см. [ref]" +
                          kLinkedHeadword + "[/ref][/m]\r\n\r\n" + kLinkedHeadword +
                          "\r\n\t[m1][trn]открытая равнина, поросшая вереском[/trn][/m]\r\n"));
  static const std::string picture(kPicture, sizeof kPicture - 1);
  static const std::string sound = wav_sound();
  write_zip(folder / "heath.dsl.files.zip", {{"heath.png", picture}, {"call.wav", sound}});
  return dsl;
}

// The bytes of member `name` of the ZIP at `path`, read with libzip; nothing
// when the archive or the member is missing.
std::optional<std::string> zip_member(const fs::path& path, const std::string& name) {
  int failed = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &failed);
  if (archive == nullptr) return std::nullopt;
  std::optional<std::string> bytes;
  zip_stat_t stat;
  if (zip_stat(archive, name.c_str(), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
    if (zip_file_t* member = zip_fopen(archive, name.c_str(), 0)) {
      std::string read(stat.size, '\0');
      if (zip_fread(member, read.data(), read.size()) == static_cast<zip_int64_t>(read.size()))
        bytes = std::move(read);
      zip_fclose(member);
    }
  }
  zip_discard(archive);
  return bytes;
}

// Every picture in the article box that has loaded, with its size, searched
// through shadow roots and same-origin frames the article may be drawn in.
constexpr const char* kArticlePictures =
    "const found = [];"
    "const visit = (root) => {"
    "  for (const img of root.querySelectorAll('img')) found.push({ src: img.currentSrc || img.src,"
    "    loaded: img.complete && img.naturalWidth > 0, width: img.naturalWidth });"
    "  for (const el of root.querySelectorAll('*')) {"
    "    if (el.shadowRoot) visit(el.shadowRoot);"
    "    if (el.tagName === 'IFRAME' && el.contentDocument) visit(el.contentDocument);"
    "  }"
    "};"
    "const box = document.querySelector('.core-reader .vlr-article-box');"
    "if (box) visit(box);"
    "return found;";

// Writes one MDict file with quillet's writer, through a scratch folder.
void write_mdict(const fs::path& file, quillet::types::FileKind kind,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
  quillet::writer::WriterOptions options;
  options.kind = kind;
  options.scratch_folder = file.parent_path();
  options.title = "Вересковый словарь";
  auto writer = quillet::writer::MdictWriter::create(options);
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& [key, value] : entries) ASSERT_TRUE(writer->add(key, value));
  std::ofstream out(file, std::ios::binary);
  auto written = writer->finish([&](std::string_view piece) -> vorlane_model::error::Result<void> {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return {};
  });
  ASSERT_TRUE(written) << written.error();
}

// The same dictionary as an MDX, its picture in the MDD beside it.
fs::path write_mdx_source(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path mdx = folder / "heath.mdx";
  write_mdict(mdx, quillet::types::FileKind::Mdx,
              {{kHeadword, "<p>птица вересковых пустошей</p><img src=\"heath.png\">"}});
  write_mdict(folder / "heath.mdd", quillet::types::FileKind::Mdd,
              {{"\\heath.png", std::string(kPicture, sizeof kPicture - 1)}});
  return mdx;
}

constexpr const char* kPartsHeadword = "пустошь";

// An MDX whose first article links to a part of itself ("#sense2", marked
// with `a name`) and to a part of the second ("entry://пустошь#far"), each
// far below the top of its article.
fs::path write_mdx_with_parts(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path mdx = folder / "parts.mdx";
  const std::string spacer = "<div style=\"height:2400px\">…</div>";
  write_mdict(mdx, quillet::types::FileKind::Mdx,
              {{kHeadword,
                "<p>птица вересковых пустошей: <a href=\"#sense2\">второе значение</a>, "
                "<a href=\"entry://" +
                    std::string(kPartsHeadword) + "#far\">пустошь</a></p>" + spacer +
                    "<p><a name=\"sense2\">2.</a> верещатник</p>" + spacer},
               {kPartsHeadword, "<p>открытая равнина</p>" + spacer +
                                    "<p><a name=\"far\">далеко</a> внизу статьи</p>" + spacer}});
  return mdx;
}

// Clicks the first enabled element of `buttons` whose text is `label`.
::testing::AssertionResult press(PageSession& page, const std::string& buttons,
                                 const std::string& label) {
  auto pressed = page.run(
      "const button = [...document.querySelectorAll(args[0])]"
      "  .find((item) => item.textContent.trim() === args[1]);"
      "if (!button || button.disabled) return false; button.click(); return true;",
      json::Value::array({buttons, label}));
  if (!pressed) return ::testing::AssertionFailure() << pressed.error();
  if (*pressed != true) return ::testing::AssertionFailure() << "no button " << label;
  return ::testing::AssertionSuccess();
}

// The names of the files in the result folder `folder` an export answered.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::ranges::sort(names);
  return names;
}

// The resource `key` of the MDD at `path`, read with its checksums verified;
// nothing when the MDD lacks it.
std::optional<std::string> mdd_resource(const fs::path& path, const std::string& key) {
  quillet::types::OpenOptions checking;
  checking.verify_checksums = true;
  auto mdd = quillet::mdd::MddFile::open_with_options(path.string(), checking);
  if (!mdd) return std::nullopt;
  quillet::core::iter::KeyIter keys(mdd->file());
  for (std::uint64_t ordinal = 0;; ++ordinal) {
    auto entry = keys.next();
    if (!entry || !*entry) return std::nullopt;
    if ((*entry)->key != key) continue;
    auto span = mdd->span_at(ordinal);
    if (!span || !*span) return std::nullopt;
    auto bytes = quillet_testing::resource_bytes(**span);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
}

// The MDict pair an export wrote into `folder`, and nothing else there, read
// back with quillet: the headword's article holds `text`, and the MDD holds
// the picture and the article style sheet.
void expect_exported_pair(const fs::path& folder, const std::string& text) {
  const std::vector<std::string> expected = {"dictionary.mdd", "dictionary.mdx"};
  ASSERT_EQ(files_in(folder), expected) << folder;
  const fs::path mdx_path = folder / "dictionary.mdx";
  quillet::types::OpenOptions checking;
  checking.verify_checksums = true;
  auto opened =
      quillet::core::MdictFile::open(mdx_path.string(), quillet::types::FileKind::Mdx, checking);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->header().title, "Вересковый словарь");
  quillet::mdx::MdxFile mdx(std::move(*opened));
  auto found = mdx.lookup(kHeadword);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value()) << "the MDX lacks the headword";
  EXPECT_NE((*found)->text.find(text), std::string::npos) << (*found)->text;
  const fs::path mdd_path = folder / "dictionary.mdd";
  EXPECT_EQ(mdd_resource(mdd_path, "\\heath.png"), std::string(kPicture, sizeof kPicture - 1));
  EXPECT_TRUE(mdd_resource(mdd_path, "\\converter.css").has_value());
}

class StarterImport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = PageRig::missing_tool(); !missing.empty()) GTEST_SKIP() << missing;
    if (!testing::program_available("xclip")) GTEST_SKIP() << "xclip is not installed";
    auto rig = PageRig::start(home_.path(), Starters::built);
    ASSERT_TRUE(rig) << rig.error();
    rig_.emplace(std::move(*rig));
  }

  void TearDown() override {
    page_.reset();
    clipboard_.reset();
    rig_.reset();
  }

  // Owns the display's clipboard with `files` as a file URI list, the way a
  // file manager's "copy" offers them, until the test ends.
  void offer_files(const std::vector<fs::path>& files) {
    std::string list;
    for (const fs::path& file : files) list += "file://" + file.string() + "\r\n";
    const fs::path list_file = home_ / "clipboard.uris";
    write_file(list_file, list);
    auto owner = testing::ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", "-t",
                                               "text/uri-list", "-i", list_file.string()},
                                              {"DISPLAY=" + rig_->display_name()});
    ASSERT_TRUE(owner) << owner.error();
    clipboard_.emplace(std::move(*owner));
  }

  void open_reader() {
    auto page = PageSession::open(*rig_);
    ASSERT_TRUE(page) << page.error();
    page_.emplace(std::move(*page));
    // The starters are verified, extracted and probed on this first start.
    ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-search-input')", 90'000))
        << "the reader panel did not open: " << page_->text("body");
  }

  void screenshot(const std::string& name) {
    auto saved = page_->keep_screenshot(name);
    EXPECT_TRUE(saved) << saved.error();
  }

  // The same once the page's slide to another page has settled.
  void settled_screenshot(const std::string& name) {
    static_cast<void>(page_->run("await new Promise((r) => setTimeout(r, 1500));"));
    screenshot(name);
  }

  // Types `query` into the reader's search field as a keyboard would.
  void search(const std::string& query) {
    auto typed = page_->run(
        "const input = document.querySelector('.core-reader .vlr-search-input');"
        "input.focus(); input.value = args[0];"
        "input.dispatchEvent(new Event('input', { bubbles: true }));",
        json::Value::array({query}));
    ASSERT_TRUE(typed) << typed.error();
  }

  // Saves `<prefix>-<step>.png` for each step it is called with.
  std::function<void(const std::string&)> shots(const std::string& prefix) {
    return [this, prefix](const std::string& step) { screenshot(prefix + "-" + step + ".png"); };
  }

  // Offers `file` on the clipboard, opens the reader and imports the offer.
  void import_from_clipboard(const fs::path& file, const std::string& prefix);
  // Offers `file` on the clipboard, opens the reader and takes the offer,
  // leaving the panel at whatever staging asks.
  void take_from_clipboard(const fs::path& file, const std::string& prefix);
  // Searches `headword`, opens its article and checks its text.
  void open_article(const std::string& headword, const std::string& text);
  // Searches the headword, opens its article and checks its text and that
  // its picture loaded.
  void read_article(const std::string& prefix, const std::string& text);
  // Goes back to the search, picks the first scope whose value starts with
  // `scope` and expects the headword there.
  void search_in_scope(const std::string& scope, const std::string& shot);
  // Goes to the dictionaries page and opens the first dictionary's details.
  void open_dictionary_details();
  // Offers `file` on the clipboard, opens the reader, goes to the converter
  // and takes its offer of the file.
  void stage_in_converter(const fs::path& file, const std::string& prefix);
  // Converts what the converter has staged; the result folder it names.
  fs::path convert(const std::string& prefix);

  // First, so that it goes last, once the programs using it have ended.
  vorlane_testing::TestFolder home_;
  std::optional<PageRig> rig_;
  std::optional<testing::ChildProcess> clipboard_;
  std::optional<PageSession> page_;
};

void StarterImport::open_article(const std::string& headword, const std::string& text) {
  search(headword);
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-hit-word')", 15'000))
      << "no hit for " << headword << ": " << page_->text(".core-reader .vlr-search");
  EXPECT_EQ(page_->text(".core-reader .vlr-hit-word"), headword);
  ASSERT_TRUE(page_->click(".core-reader .vlr-hit"));
  ASSERT_TRUE(page_->wait_for(
      "document.querySelector('.core-reader .vlr-article-title')?.textContent.trim() === '" +
      headword + "'"))
      << page_->text(".core-reader .vlr-article-pane");
  // The article is drawn in a shadow root of the box.
  auto drawn = page_->run(
      "const box = document.querySelector('.core-reader .vlr-article-box');"
      "const host = box && [box, ...box.querySelectorAll('*')].find((el) => el.shadowRoot);"
      "return host ? host.shadowRoot.textContent : (box ? box.textContent : '');");
  ASSERT_TRUE(drawn) << drawn.error();
  EXPECT_NE(drawn->get<std::string>().find(text), std::string::npos) << drawn->dump();
}

void StarterImport::read_article(const std::string& prefix, const std::string& text) {
  ASSERT_NO_FATAL_FAILURE(open_article(kHeadword, text));
  const bool shown = page_->wait_for("(() => {" + std::string(kArticlePictures) +
                                         "})().some((img) => img.loaded && img.width === 24)",
                                     10'000);
  screenshot(prefix + "-article.png");
  auto pictures = page_->run(kArticlePictures);
  ASSERT_TRUE(pictures) << pictures.error();
  EXPECT_TRUE(shown) << "the article's picture did not load: " << pictures->dump();
}

void StarterImport::open_dictionary_details() {
  ASSERT_TRUE(page_->click(".core-nav-button[data-icon='dictionaries']"));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-reader .vlr-dictionaries .vlr-list-item')"))
      << page_->text(".core-reader");
  ASSERT_TRUE(page_->click(".core-reader .vlr-dictionaries .vlr-list-item"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-details .vlr-actions')"))
      << page_->text(".core-reader .vlr-dictionaries");
}

void StarterImport::search_in_scope(const std::string& scope, const std::string& shot) {
  ASSERT_TRUE(page_->click(".core-nav-button[data-icon='home']"));
  const std::string options =
      "[...document.querySelectorAll(\"[aria-label='Где искать'] option\")]"
      "  .find((option) => option.value.startsWith(args[0]))";
  ASSERT_TRUE(
      page_->wait_for("[...document.querySelectorAll(\"[aria-label='Где искать'] option\")]"
                      "  .some((option) => option.value.startsWith('" +
                      scope + "'))"))
      << page_->text(".core-reader .vlr-search");
  auto scoped = page_->run("const option = " + options +
                               ";"
                               "const select = option.parentElement; select.value = option.value;"
                               "select.dispatchEvent(new Event('change', { bubbles: true }));",
                           json::Value::array({scope}));
  ASSERT_TRUE(scoped) << scoped.error();
  search(kHeadword);
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-hit-word')", 15'000))
      << "no hit in the scope " << scope << ": " << page_->text(".core-reader .vlr-search");
  EXPECT_EQ(page_->text(".core-reader .vlr-hit-word"), kHeadword);
  screenshot(shot);
}

// Takes the reader's clipboard offer of `file_name`; false (with what the
// panel says) when there is none.
::testing::AssertionResult take_offer(PageSession& page, const std::string& file_name,
                                      const std::function<void(const std::string&)>& shot) {
  // The reader asks for the clipboard's offer when it opens; the window's
  // focus asks again, as when a person comes back from the file manager.
  if (!page.wait_for("document.querySelector('.core-reader .vlr-offer')", 5'000)) {
    static_cast<void>(page.run("window.dispatchEvent(new Event('focus'));"));
  }
  if (!page.wait_for("document.querySelector('.core-reader .vlr-offer')", 15'000)) {
    return ::testing::AssertionFailure()
           << "no clipboard offer: " << page.text(".core-reader .vlr-import");
  }
  const std::string offer = page.text(".core-reader .vlr-offer");
  shot("offer");
  if (offer.find(file_name) == std::string::npos) {
    return ::testing::AssertionFailure() << "the offer names another file: " << offer;
  }
  if (!page.click(".core-reader .vlr-offer .vlr-button")) {
    return ::testing::AssertionFailure() << "the offer has no import button";
  }
  return ::testing::AssertionSuccess();
}

// Waits for the import a staged source started to end; false (with what the
// panel says) unless it became ready.
::testing::AssertionResult import_ended(PageSession& page,
                                        const std::function<void(const std::string&)>& shot) {
  // The job reaches "ready" (full-text search too) or stops with its reason.
  const bool ended = page.wait_for(
      "(() => { const job = document.querySelector('.core-reader .vlr-job');"
      "  return job && /Словарь готов|Импорт не удался|Импорт прерван|Импорт отменён/"
      "    .test(job.textContent); })() || document.querySelector('.core-reader .vlr-error')",
      120'000);
  shot("finished");
  const std::string panel = page.text(".core-reader .vlr-import");
  if (!ended) return ::testing::AssertionFailure() << "the import did not end: " << panel;
  if (page.text(".core-reader .vlr-job").find("Словарь готов") == std::string::npos) {
    return ::testing::AssertionFailure() << "the import did not become ready: " << panel;
  }
  return ::testing::AssertionSuccess();
}

void StarterImport::take_from_clipboard(const fs::path& file, const std::string& prefix) {
  ASSERT_NO_FATAL_FAILURE(offer_files({file}));
  ASSERT_NO_FATAL_FAILURE(open_reader());
  ASSERT_TRUE(take_offer(*page_, file.filename().string(), shots(prefix)));
}

void StarterImport::import_from_clipboard(const fs::path& file, const std::string& prefix) {
  ASSERT_NO_FATAL_FAILURE(take_from_clipboard(file, prefix));
  ASSERT_TRUE(import_ended(*page_, shots(prefix)));
}

TEST_F(StarterImport, AClipboardDslImportsAndItsArticleShowsItsPicture) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_dsl_source(home_ / "Downloads"), "import-dsl"));
  read_article("import-dsl", "птица вересковых пустошей");
}

TEST_F(StarterImport, AClipboardMdxImportsWithItsMddAndItsArticleShowsItsPicture) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_mdx_source(home_ / "Downloads"), "import-mdx"));
  read_article("import-mdx", "птица вересковых пустошей");
}

// The imported dictionary marked a favourite on the dictionaries page is what
// a search over the favourites finds.
TEST_F(StarterImport, AnImportedDictionaryMadeAFavouriteIsSearchedAmongTheFavourites) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_dsl_source(home_ / "Downloads"), "favourite-dsl"));
  // Before it is marked, the favourites hold nothing to find.
  auto unmarked = page_->run(
      "const select = document.querySelector(\"[aria-label='Где искать']\");"
      "select.value = 'favorites'; select.dispatchEvent(new Event('change', { bubbles: true }));"
      "const input = document.querySelector('.core-reader .vlr-search-input');"
      "input.value = args[0]; input.dispatchEvent(new Event('input', { bubbles: true }));",
      json::Value::array({kHeadword}));
  ASSERT_TRUE(unmarked) << unmarked.error();
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-nothing')", 15'000))
      << page_->text(".core-reader .vlr-search");
  EXPECT_TRUE(page_->text(".core-reader .vlr-hit-word").empty());
  screenshot("favourite-dsl-before.png");
  search("");
  ASSERT_NO_FATAL_FAILURE(open_dictionary_details());
  ASSERT_TRUE(press(*page_, ".core-reader .vlr-details .vlr-actions button", "В избранное"))
      << page_->text(".core-reader .vlr-details");
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-star')"))
      << page_->text(".core-reader .vlr-dictionaries");
  settled_screenshot("favourite-dsl-marked.png");

  search_in_scope("favorites", "favourite-dsl-search.png");
}

// A group made of the imported dictionary on the groups page is a scope a
// search finds the headword in.
TEST_F(StarterImport, AGroupOfTheImportedDictionaryIsASearchScope) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_dsl_source(home_ / "Downloads"), "group-dsl"));
  ASSERT_TRUE(page_->click(".core-nav-button[data-icon='groups']"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-groups')"));
  ASSERT_TRUE(page_->click(".core-reader .vlr-groups .vlr-list-pane > .vlr-button"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-groups form .vlr-check')"))
      << page_->text(".core-reader .vlr-groups");
  auto filled = page_->run(
      "const form = document.querySelector('.core-reader .vlr-groups form');"
      "const title = form.querySelector('input.vlr-input');"
      "title.value = 'Птицы'; title.dispatchEvent(new Event('input', { bubbles: true }));"
      "form.querySelector('.vlr-check input').click();"
      "await new Promise((resolve) => requestAnimationFrame(resolve));"
      "form.querySelector('button[type=submit]').click();");
  ASSERT_TRUE(filled) << filled.error();
  ASSERT_TRUE(page_->wait_for(
      "document.querySelector('.core-reader .vlr-group-title')?.textContent.trim() === 'Птицы'"))
      << page_->text(".core-reader .vlr-groups");
  screenshot("group-dsl-made.png");

  search_in_scope("group:", "group-dsl-search.png");
}

// The shadow root the article is drawn in.
constexpr const char* kArticleRoot =
    "const articleRoot = () => {"
    "  const box = document.querySelector('.core-reader .vlr-article-box');"
    "  return [box, ...box.querySelectorAll('*')].find((el) => el.shadowRoot).shadowRoot;"
    "};";

// The address the article's sound plays from: the player the reader makes on
// the click is watched, and the sound is not left playing.
constexpr const char* kPlayedSound =
    "const played = [];"
    "const Player = window.Audio;"
    "window.Audio = function (uri) { played.push(uri); return { play() {}, pause() {} }; };"
    "try {"
    "  const sound = articleRoot().querySelector('[data-resource-id]');"
    "  if (!sound) return null;"
    "  sound.click();"
    "} finally { window.Audio = Player; }"
    "return played[0] ?? null;";

// Asks the resource server for `uri` as the player would.
::testing::AssertionResult answers_audio(const std::string& uri) {
  const std::string scheme = "http://";
  const std::size_t path = uri.find('/', scheme.size());
  if (!uri.starts_with(scheme) || path == std::string::npos) {
    return ::testing::AssertionFailure() << "not a loopback address: " << uri;
  }
  httplib::Client client(uri.substr(0, path));
  auto answer = client.Get(uri.substr(path));
  if (!answer) return ::testing::AssertionFailure() << "no answer from " << uri;
  const std::string type = answer->get_header_value("Content-Type");
  if (answer->status != 200 || !type.starts_with("audio/")) {
    return ::testing::AssertionFailure() << uri << " answered " << answer->status << " " << type;
  }
  return ::testing::AssertionSuccess() << type;
}

// A UTF-16LE dictionary with its resources zipped beside it: the picture
// shows, the sound is served as audio, the link opens the other card.
TEST_F(StarterImport, AUtf16DslWithZippedResourcesShowsItsPicturePlaysItsSoundAndFollowsItsLink) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_utf16_dsl_source(home_ / "Downloads"), "import-utf16"));
  ASSERT_NO_FATAL_FAILURE(read_article("import-utf16", "птица вересковых пустошей"));

  auto sound = page_->run(std::string(kArticleRoot) + kPlayedSound);
  ASSERT_TRUE(sound) << sound.error();
  ASSERT_TRUE(sound->is_string()) << "the article has no sound to play: " << sound->dump();
  EXPECT_TRUE(answers_audio(sound->get<std::string>()));

  auto followed = page_->run(std::string(kArticleRoot) +
                             "const link = articleRoot().querySelector('[data-link-id]');"
                             "if (!link) return false; link.click(); return true;");
  ASSERT_TRUE(followed) << followed.error();
  ASSERT_EQ(*followed, true) << "the article has no link";
  EXPECT_TRUE(page_->wait_for(
      "document.querySelector('.core-reader .vlr-article-title')?.textContent.trim() === '" +
      std::string(kLinkedHeadword) + "'"))
      << page_->text(".core-reader .vlr-article-pane");
  screenshot("import-utf16-linked.png");
}

// Whether the element of that id in the open article lies in the window,
// as the reader has scrolled it.
std::string part_in_view(const std::string& id) {
  return std::string("(() => {") + kArticleRoot + "  const part = articleRoot().getElementById('" +
         id +
         "');"
         "  if (!part) return false;"
         "  const box = part.getBoundingClientRect();"
         "  return box.top >= 0 && box.bottom <= window.innerHeight;"
         "})()";
}

// A link to a part of the article scrolls there; an entry link naming a part
// opens the other article there.
TEST_F(StarterImport, AnMdxLinkToAPartOfAnArticleScrollsThere) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_mdx_with_parts(home_ / "Downloads"), "parts-mdx"));
  ASSERT_NO_FATAL_FAILURE(open_article(kHeadword, "птица вересковых пустошей"));
  auto before = page_->run("return " + part_in_view("sense2") + ";");
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(*before, false) << "the part is in view before the click";
  screenshot("parts-mdx-top.png");

  auto clicked = page_->run(std::string(kArticleRoot) +
                            "const link = articleRoot().querySelector(\"a[href='#sense2']\");"
                            "if (!link) return false; link.click(); return true;");
  ASSERT_TRUE(clicked) << clicked.error();
  ASSERT_EQ(*clicked, true) << "the article lost its link to the part";
  EXPECT_TRUE(page_->wait_for(part_in_view("sense2"), 5'000))
      << "the part the link names is not in view";
  screenshot("parts-mdx-sense2.png");

  auto followed = page_->run(std::string(kArticleRoot) +
                             "const link = articleRoot().querySelector('[data-link-id]');"
                             "if (!link) return false; link.click(); return true;");
  ASSERT_TRUE(followed) << followed.error();
  ASSERT_EQ(*followed, true) << "the article has no entry link";
  ASSERT_TRUE(page_->wait_for(
      "document.querySelector('.core-reader .vlr-article-title')?.textContent.trim() === '" +
      std::string(kPartsHeadword) + "'"))
      << page_->text(".core-reader .vlr-article-pane");
  EXPECT_TRUE(page_->wait_for(part_in_view("far"), 5'000))
      << "the linked article did not open at the part its link names";
  screenshot("parts-mdx-far.png");
}

// The hits follow the typing: the first letters already find the headword.
TEST_F(StarterImport, ThePrefixTypedSoFarAlreadyFindsTheHeadword) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_dsl_source(home_ / "Downloads"), "typing-dsl"));
  // Three of its ten letters, two bytes each in UTF-8.
  search(std::string(kHeadword).substr(0, 6));
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('.core-reader .vlr-hit-word')?.textContent"
                      ".trim() === '" +
                          std::string(kHeadword) + "'",
                      15'000))
      << page_->text(".core-reader .vlr-search");
  screenshot("typing-dsl-prefix.png");
}

void StarterImport::stage_in_converter(const fs::path& file, const std::string& prefix) {
  offer_files({file});
  ASSERT_NO_FATAL_FAILURE(open_reader());
  // The rail shows the converter once the shell has found its module.
  ASSERT_TRUE(
      page_->wait_for("document.querySelector(\".core-nav-button[data-icon='converter']\")"))
      << page_->text("body");
  ASSERT_TRUE(page_->click(".core-nav-button[data-icon='converter']"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-converter .vlc-root')", 30'000))
      << "the converter did not open: " << page_->text("body");
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-converter .vlc-offer')", 15'000))
      << page_->text(".core-converter");
  EXPECT_NE(page_->text(".core-converter .vlc-offer").find(file.filename().string()),
            std::string::npos);
  settled_screenshot(prefix + "-offer.png");
  ASSERT_TRUE(page_->click(".core-converter .vlc-offer .vlc-button"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-converter .vlc-source')", 30'000))
      << page_->text(".core-converter");
}

fs::path StarterImport::convert(const std::string& prefix) {
  if (auto pressed = press(*page_, ".core-converter .vlc-button", "Конвертировать"); !pressed) {
    ADD_FAILURE() << pressed.message() << ": " << page_->text(".core-converter");
    return {};
  }
  const bool ended = page_->wait_for(
      "document.querySelector('.core-converter .vlc-result, .core-converter .vlc-error')", 90'000);
  screenshot(prefix + "-finished.png");
  EXPECT_TRUE(ended) << page_->text(".core-converter");
  const std::string result = page_->text(".core-converter .vlc-result");
  const std::string said = "Результат сохранён: ";
  if (!result.starts_with(said)) {
    ADD_FAILURE() << "no result: " << page_->text(".core-converter");
    return {};
  }
  fs::path folder = result.substr(said.size());
  EXPECT_TRUE(folder.string().starts_with(home_.path().string())) << folder;
  return folder;
}

// The converter page turns the clipboard's DSL into an MDX and its MDD that
// quillet reads back with the headword's article and the picture.
TEST_F(StarterImport, TheConverterTurnsAClipboardDslIntoAnMdxWithItsMdd) {
  ASSERT_NO_FATAL_FAILURE(stage_in_converter(write_dsl_source(home_ / "Downloads"), "convert-dsl"));
  const fs::path folder = convert("convert-dsl");
  ASSERT_FALSE(folder.empty());
  ASSERT_NO_FATAL_FAILURE(expect_exported_pair(folder, "птица вересковых пустошей"));

  // Converting adds nothing to the library.
  ASSERT_TRUE(page_->click(".core-nav-button[data-icon='dictionaries']"));
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('.core-reader .vlr-dictionaries')?.textContent"
                      "  .includes('В библиотеке пока нет словарей')"))
      << page_->text(".core-reader");
  EXPECT_TRUE(page_->text(".core-reader .vlr-dictionaries .vlr-list-item").empty());
}

// A copied MDX taken while "DSL → MDX" is chosen does not fit; switching to
// "MDX → DSL" keeps it staged, and it converts into a DSL with its card and
// the picture of its MDD in the resource archive beside it.
TEST_F(StarterImport, ACopiedMdxStaysStagedWhenItsKindIsChosenAndConvertsToDsl) {
  ASSERT_NO_FATAL_FAILURE(stage_in_converter(write_mdx_source(home_ / "Downloads"), "convert-mdx"));
  const std::string mismatch = "Источник этого формата не подходит";
  EXPECT_NE(page_->text(".core-converter").find(mismatch), std::string::npos)
      << page_->text(".core-converter");
  auto switched = page_->run(
      "const kinds = document.querySelectorAll('.core-converter .vlc-kind input');"
      "kinds[1].click(); await new Promise((resolve) => setTimeout(resolve, 200));"
      "return kinds[1].checked;");
  ASSERT_TRUE(switched) << switched.error();
  ASSERT_EQ(*switched, true);
  EXPECT_NE(page_->text(".core-converter .vlc-source").find("heath.mdx"), std::string::npos)
      << "the staged MDX was given back: " << page_->text(".core-converter");
  EXPECT_EQ(page_->text(".core-converter").find(mismatch), std::string::npos);
  screenshot("convert-mdx-kind.png");
  const fs::path folder = convert("convert-mdx");
  ASSERT_FALSE(folder.empty());
  const fs::path dsl = folder / "dictionary.dsl";
  ASSERT_TRUE(fs::is_regular_file(dsl)) << ::testing::PrintToString(files_in(folder));
  std::ifstream in(dsl, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto holds = [&](const std::string& text) {
    return bytes.find(text) != std::string::npos ||
           bytes.find(utf16le(text).substr(2)) != std::string::npos;
  };
  EXPECT_TRUE(holds(kHeadword)) << bytes;
  EXPECT_TRUE(holds("птица вересковых пустошей")) << bytes;
  EXPECT_EQ(zip_member(folder / "dictionary.dsl.files.zip", "heath.png"),
            std::string(kPicture, sizeof kPicture - 1))
      << ::testing::PrintToString(files_in(folder));
}

// An imported dictionary exported as MDict from the dictionaries page: the
// pair written reads back with the article and the picture.
TEST_F(StarterImport, AnImportedDictionaryExportsAsMdictFromTheDictionariesPage) {
  ASSERT_NO_FATAL_FAILURE(
      import_from_clipboard(write_dsl_source(home_ / "Downloads"), "export-dsl"));
  ASSERT_NO_FATAL_FAILURE(open_dictionary_details());
  ASSERT_TRUE(press(*page_, ".core-reader .vlr-details .vlr-actions button", "Экспорт в MDX"))
      << page_->text(".core-reader .vlr-details");
  const std::string saved = "Сохранено в ";
  const bool ended = page_->wait_for(
      "[...document.querySelectorAll('.core-reader .vlr-details .vlr-job .vlr-muted')]"
      "  .some((item) => item.textContent.trim().startsWith('" +
          saved + "')) || document.querySelector('.core-reader .vlr-details .vlr-error')",
      90'000);
  settled_screenshot("export-dsl-finished.png");
  ASSERT_TRUE(ended) << page_->text(".core-reader .vlr-details");
  auto result = page_->run(
      "return [...document.querySelectorAll('.core-reader .vlr-details .vlr-job .vlr-muted')]"
      "  .map((item) => item.textContent.trim()).find((text) => text.startsWith(args[0]));",
      json::Value::array({saved}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->is_string()) << page_->text(".core-reader .vlr-details");
  const fs::path folder = result->get<std::string>().substr(saved.size());
  EXPECT_TRUE(folder.string().starts_with(home_.path().string())) << folder;
  ASSERT_NO_FATAL_FAILURE(expect_exported_pair(folder, "птица вересковых пустошей"));
}

// Types `password` into the panel's ZIP password prompt and sends it.
::testing::AssertionResult answer_password(PageSession& page, const std::string& password) {
  auto typed = page.run(
      "const input = document.querySelector(\".core-reader .vlr-prompt input[type='password']\");"
      "if (!input) return false;"
      "input.value = args[0]; input.dispatchEvent(new Event('input', { bubbles: true }));"
      "return true;",
      json::Value::array({password}));
  if (!typed) return ::testing::AssertionFailure() << typed.error();
  if (*typed != true) {
    return ::testing::AssertionFailure()
           << "no password prompt: " << page.text(".core-reader .vlr-import");
  }
  return press(page, ".core-reader .vlr-prompt button", "Открыть");
}

// The password a wrong answer is asked again for, with one attempt fewer.
constexpr const char* kPasswordAsked =
    "document.querySelector('.core-reader .vlr-prompt')?.textContent.includes('Осталось попыток: ";

constexpr const char* kZipPassword = "вереск 2024";

// The dictionary in a ZIP whose member is encrypted with AES-256.
fs::path write_locked_zip(const fs::path& folder) {
  const fs::path zip = folder / "locked.zip";
  write_zip(zip,
            {{"heath.dsl", dsl_text("Вересковый словарь", kHeadword, "птица вересковых пустошей")}},
            kZipPassword);
  return zip;
}

// A ZIP whose dictionary is encrypted with AES-256: the panel asks for its
// password, a wrong answer is asked again with one attempt fewer, the right
// one stages the archive and the import runs to its end.
TEST_F(StarterImport, AnAesZipAnsweredWrongThenRightImports) {
  fs::path zip;
  ASSERT_NO_FATAL_FAILURE(zip = write_locked_zip(home_ / "Downloads"));
  ASSERT_NO_FATAL_FAILURE(take_from_clipboard(zip, "aes-zip"));
  ASSERT_TRUE(page_->wait_for(std::string(kPasswordAsked) + "3')", 15'000))
      << page_->text(".core-reader .vlr-import");
  EXPECT_NE(page_->text(".core-reader .vlr-prompt").find("Пароль архива locked.zip"),
            std::string::npos)
      << page_->text(".core-reader .vlr-prompt");
  screenshot("aes-zip-password.png");

  ASSERT_TRUE(answer_password(*page_, "вереск 2023"));
  ASSERT_TRUE(page_->wait_for(std::string(kPasswordAsked) + "2')", 15'000))
      << page_->text(".core-reader .vlr-import");
  EXPECT_EQ(page_->text(".core-reader .vlr-prompt [role='alert']"), "Неверный пароль ZIP");
  EXPECT_TRUE(page_->text(".core-reader .vlr-job").empty()) << "no import started";
  screenshot("aes-zip-wrong-password.png");

  ASSERT_TRUE(answer_password(*page_, kZipPassword));
  ASSERT_TRUE(page_->wait_for("!document.querySelector('.core-reader .vlr-prompt')", 15'000))
      << page_->text(".core-reader .vlr-import");
  ASSERT_TRUE(import_ended(*page_, shots("aes-zip")));
  ASSERT_NO_FATAL_FAILURE(open_article(kHeadword, "птица вересковых пустошей"));
  screenshot("aes-zip-article.png");
}

// Three wrong answers end the staging with its message, and nothing is
// imported.
TEST_F(StarterImport, ThreeWrongZipPasswordsEndTheStaging) {
  fs::path zip;
  ASSERT_NO_FATAL_FAILURE(zip = write_locked_zip(home_ / "Downloads"));
  ASSERT_NO_FATAL_FAILURE(take_from_clipboard(zip, "aes-zip-exhausted"));
  for (const char* left : {"3", "2", "1"}) {
    ASSERT_TRUE(page_->wait_for(std::string(kPasswordAsked) + left + "')", 15'000))
        << page_->text(".core-reader .vlr-import");
    ASSERT_TRUE(answer_password(*page_, "вереск 2023"));
  }
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('.core-reader .vlr-staging .vlr-error')", 15'000))
      << page_->text(".core-reader .vlr-import");
  EXPECT_EQ(page_->text(".core-reader .vlr-staging .vlr-error"),
            "Неверный пароль ZIP после трёх попыток.");
  EXPECT_TRUE(page_->text(".core-reader .vlr-prompt").empty()) << "no prompt is left";
  EXPECT_TRUE(page_->text(".core-reader .vlr-job").empty()) << "no import started";
  screenshot("aes-zip-exhausted.png");
}

constexpr const char* kMoorHeadword = "болотник";

// An archive of two dictionaries: the panel asks which one, the chosen one
// is staged and imported, and the other is not.
TEST_F(StarterImport, AnArchiveOfTwoDictionariesImportsTheOneChosen) {
  const fs::path zip = home_ / "Downloads" / "two.zip";
  ASSERT_NO_FATAL_FAILURE(write_zip(
      zip, {{"heath.dsl", dsl_text("Вересковый словарь", kHeadword, "птица вересковых пустошей")},
            {"moor.dsl", dsl_text("Болотный словарь", kMoorHeadword, "птица торфяных болот")}}));
  ASSERT_NO_FATAL_FAILURE(take_from_clipboard(zip, "two-dictionaries"));
  ASSERT_TRUE(page_->wait_for(
      "document.querySelector('.core-reader .vlr-prompt .vlr-choices button')", 15'000))
      << page_->text(".core-reader .vlr-import");
  auto offered = page_->run(
      "return [...document.querySelectorAll('.core-reader .vlr-choices button')]"
      "  .map((button) => button.textContent.trim());");
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ(*offered, json::Value::array({"heath.dsl", "moor.dsl"})) << offered->dump();
  EXPECT_TRUE(page_->text(".core-reader .vlr-job").empty()) << "no import started";
  screenshot("two-dictionaries-choice.png");

  ASSERT_TRUE(press(*page_, ".core-reader .vlr-choices button", "moor.dsl"));
  ASSERT_TRUE(page_->wait_for("!document.querySelector('.core-reader .vlr-prompt')", 15'000))
      << page_->text(".core-reader .vlr-import");
  ASSERT_TRUE(import_ended(*page_, shots("two-dictionaries")));
  ASSERT_NO_FATAL_FAILURE(open_article(kMoorHeadword, "птица торфяных болот"));
  screenshot("two-dictionaries-article.png");

  // The other dictionary of the archive was not imported.
  search(kHeadword);
  ASSERT_TRUE(page_->wait_for("document.querySelector('.core-reader .vlr-nothing')", 15'000))
      << page_->text(".core-reader .vlr-search");
  EXPECT_TRUE(page_->text(".core-reader .vlr-hit-word").empty());
  screenshot("two-dictionaries-other.png");
}

}  // namespace
}  // namespace vorlane_desktop::page_tests
