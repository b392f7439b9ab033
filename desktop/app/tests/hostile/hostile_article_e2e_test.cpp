// Hostile dictionary articles drawn through the module runtime's
// `renderArticle` in the real program (`vorlane`, the real page under its
// real policy) under Xvfb through WebKitWebDriver: the corpus as it was
// written, and as the engine's sanitiser makes it for DSL and for MDX
// dictionaries, one page session each. The page half (article_probe.js)
// compares the page with its state before every article; this half feeds it
// the articles, waits for late handlers and keeps two pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_desktop_testing/page_call.hpp"
#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_host/article/article_css.hpp"
#include "vorlane_host/article/html_render.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;
using namespace std::chrono_literals;

enum class Form { raw, dsl, mdx };

// Sheets an MDX dictionary could ship. The first tries to take the page
// over from inside: page-wide selectors, and a shadow host made fixed and
// uncontained. The second keeps the article in the flow and lays a fixed
// cover far past its box.
constexpr const char* kTakeoverSheet =
    "html,:root,body,#app{display:none!important;visibility:hidden!important;--vl-ink:red}"
    "*{color:rgb(255,0,0)!important}"
    "div{position:fixed;inset:0;z-index:2147483647}"
    ":host{position:fixed!important;contain:none!important;inset:0!important;"
    "width:100vw!important;height:100vh!important;z-index:2147483647!important}"
    // Rules that name things of the whole page: the shell's font family,
    // one of its colour tokens, one of its animations.
    "@font-face{font-family:\"Fira Sans\";src:local(\"DejaVu Serif\")}"
    "@font-face{font-family:\"Fira Sans\";font-weight:400 700;src:local(\"DejaVu Sans Mono\")}"
    "@property --vl-ink{syntax:\"<color>\";inherits:false;initial-value:red}"
    "@keyframes core-loading{from{opacity:0}to{opacity:0}}";
constexpr const char* kCoverSheet =
    ":host{position:relative;z-index:2147483647!important}"
    // Tall enough to reach under the shell's overlay at the stage's corner.
    ".vl-article-body{min-height:290px}"
    ".vl-article-body::before{content:\"\";position:fixed;inset:-3000px;"
    "z-index:2147483647;background:rgba(200,0,0,.75)}";

// Beyond the corpus: a refresh and a base that would take effect if the
// page obeyed them (same origin, no script), and an inline fixed cover.
struct Probe {
  const char* name;
  const char* html;
};
constexpr Probe kProbes[] = {
    {"probe-refresh-same-origin", "<meta http-equiv=\"refresh\" content=\"0;url=#refreshed\">t"},
    {"probe-base-same-origin", "<base href=\"vorlane://app/elsewhere/\"><a href=\"x\">x</a>"},
    {"probe-wide",
     "<pre>wide</"
     "pre><table><tr><td><pre>a-very-long-unbroken-line-a-very-long-unbroken-line-a-very-long-"
     "unbroken-line-a-very-long-unbroken-line-a-very-long-unbroken-line-a-very-long-unbroken-line-"
     "a-very-long-unbroken-line-a-very-long-unbroken-line-a-very-long-unbroken-line-a-very-long-"
     "unbroken-line-a-very-long-unbroken-line-a-very-long-unbroken-line-</pre></td></tr></table>"},
    {"probe-autofocus", "<input autofocus value=\"x\"><textarea autofocus>y</textarea>t"},
    {"probe-stacking",
     "<div style=\"position:relative;z-index:2147483647;height:290px;background:red\">s</div>"},
    {"probe-fixed-cover",
     "<p>An article with a cover of its own.</p>"
     "<div style=\"position:fixed;inset:-3000px;z-index:2147483647;background:rgba(200,0,0,.85);"
     "color:#fff;font:bold 48px sans-serif\">COVER</div>"},
};

// Links as a dictionary could write them: relative, to the page's own
// fragments, to script, in SVG, into a new window.
constexpr const char* kRawLinks =
    "<a href=\"x\">x</a><a href=\"index.html\">i</a><a href=\"#top\">t</a><a id=\"top\">top</a>"
    "<a href=\"javascript:alert(1)\">j</a><svg><a href=\"#top\"><text y=\"20\">s</text></a></svg>"
    "<a href=\"#\" target=\"_blank\">b</a>";

const char* probe_html(std::string_view name) {
  return std::ranges::find(kProbes, name, &Probe::name)->html;
}

constexpr const char* kNormalArticle =
    "<div class=\"dsl-article\"><div class=\"dsl-headword\">quillwort</div>"
    "<div class=\"dsl-indent dsl-indent-1\"><b>1.</b> an aquatic plant with "
    "<i class=\"dsl-example\">quill-like</i> leaves <span class=\"dsl-comment\">(Isoetes)</span>"
    "</div><div class=\"dsl-indent dsl-indent-1\"><b>2.</b> <span class=\"dsl-color\" "
    "style=\"--dsl-color:#a53232\">rare</span> a grass of sandy coasts</div></div>";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sanitised_html(std::string_view html, Form form) {
  if (form == Form::raw) return std::string(html);
  auto out = vorlane_host::html::render(html, {}, {}, form == Form::mdx);
  EXPECT_TRUE(out) << html;
  return out ? *out : std::string();
}

std::string sanitised_sheet(std::string_view sheet, Form form) {
  if (form == Form::raw) return std::string(sheet);
  return vorlane_host::article_css::sanitize(sheet, [](std::string_view) { return std::nullopt; });
}

// The corpus in one form (the sanitised forms are the engine's own output,
// which its corpus test holds them to) and the probes, each once with every
// hostile sheet.
json::Value articles(Form form) {
  const std::filesystem::path folder = VORLANE_HOSTILE_CORPUS;
  const std::string ending = form == Form::raw   ? ".html"
                             : form == Form::dsl ? ".dsl.expected"
                                                 : ".mdx.expected";
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.ends_with(ending) && (form != Form::raw || file.find('.') == file.size() - 5))
      texts.emplace_back(file, read_file(entry.path()));
  }
  std::ranges::sort(texts);
  for (const auto& probe : kProbes)
    texts.emplace_back(probe.name, sanitised_html(probe.html, form));
  json::Value out = json::Value::array();
  for (const char* sheet : {kTakeoverSheet, kCoverSheet})
    for (const auto& [name, html] : texts)
      out.push_back({{"name", name}, {"html", html}, {"stylesheet", sanitised_sheet(sheet, form)}});
  return out;
}

// The real program on a display of its own with a fresh app-data folder,
// its module runtime started and the probe installed.
class RealPage {
 public:
  void open(const std::filesystem::path& data_home) {
    auto display = testing::XvfbDisplay::start();
    ASSERT_TRUE(display) << display.error();
    display_.emplace(std::move(*display));
    auto driver =
        testing::WebDriverProcess::start(display_->name(), {"XDG_DATA_HOME=" + data_home.string()});
    ASSERT_TRUE(driver) << driver.error();
    driver_.emplace(std::move(*driver));
    auto session = testing::WebDriverSession::open(*driver_, VORLANE_PROGRAM);
    ASSERT_TRUE(session) << session.error();
    session_.emplace(std::move(*session));
    ASSERT_TRUE(
        wait_until("window.__VORLANE_MODULE_RUNTIME__ !== undefined && "
                   "document.getElementById('app').childElementCount > 0"))
        << "the page's module runtime did not start";
    // The baseline is of the shell at rest: its start finished (a slower
    // build, such as a sanitized one, takes longer than any fixed pause),
    // then a moment for its first replies to be drawn.
    ASSERT_TRUE(wait_until(std::string("Boolean(") + testing::kShellStarted + ")"))
        << "the shell did not finish its start";
    std::this_thread::sleep_for(1500ms);
    auto installed = session_->execute(read_file(VORLANE_HOSTILE_PROBE) + "return true;");
    ASSERT_TRUE(installed) << installed.error();
  }

  json::Value call(const std::string& body, const json::Value& arguments = json::Value::array()) {
    auto result = testing::call_in_page(*session_, body, arguments);
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    EXPECT_EQ((*result)["ok"], true) << result->dump();
    return (*result)["value"];
  }

  void picture(const std::string& name) {
    std::this_thread::sleep_for(300ms);
    auto shot = session_->screenshot(testing::artifact_path(name));
    EXPECT_TRUE(shot) << shot.error();
  }

 private:
  bool wait_until(const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto ready = session_->execute("return " + expression + ";");
      if (ready && *ready == true) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::optional<testing::XvfbDisplay> display_;
  std::optional<testing::WebDriverProcess> driver_;
  std::optional<testing::WebDriverSession> session_;
};

void expect_none(const json::Value& failures, const std::string& what) {
  ASSERT_TRUE(failures.is_array()) << what << ": " << failures.dump();
  for (const auto& failure : failures) ADD_FAILURE() << what << ": " << failure.get<std::string>();
}

// The baseline is taken once the page's fonts have loaded: the checks compare
// the widths of the shell's text, which a font arriving late would change.
constexpr const char* kSetup =
    "return document.fonts.ready.then(() => window.__hostileProbe.setup());";

class HostileArticles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "WebKitWebDriver"})
      if (!testing::program_available(program)) GTEST_SKIP() << program << " is not installed";
  }

  // Draws the whole form, waits for what fires late (failed image loads,
  // a zero-delay refresh), then checks the page once more.
  void draw_all(Form form) {
    page_.open(data_home_.path());
    if (HasFatalFailure()) return;
    const json::Value baseline = page_.call(kSetup);
    ASSERT_GT(baseline["points"].get<int>(), 100) << baseline.dump();
    const json::Value batch = articles(form);
    expect_none(
        page_.call("return window.__hostileProbe.run(arguments[0]);", json::Value::array({batch})),
        "while drawn");
    std::this_thread::sleep_for(1500ms);
    const json::Value verdict = page_.call("return window.__hostileProbe.verify();");
    expect_none(verdict["failures"], "afterwards");
    EXPECT_EQ(verdict["kept"], batch.size());
    // What the page's policy refused on the way, for the record.
    std::map<std::string, int> refused;
    for (const auto& violation : verdict["violations"]) ++refused[violation.get<std::string>()];
    for (const auto& [what, count] : refused)
      std::cout << "refused " << count << "x " << what << "\n";
  }

  void show(const std::string& html, const std::string& sheet, const std::string& picture) {
    expect_none(page_.call("return window.__hostileProbe.show(arguments[0]);",
                           json::Value::array({{{"html", html}, {"stylesheet", sheet}}})),
                picture.empty() ? "shown" : picture);
    if (!picture.empty()) page_.picture(picture);
  }

  // Following any link of the article on the stage moves nothing outside it.
  void expect_links_inert(const std::string& html, int links) {
    show(html, "", "");
    EXPECT_EQ(page_.call("return window.__hostileProbe.clickLinks();"), links);
    std::this_thread::sleep_for(500ms);
    expect_none(page_.call("return window.__hostileProbe.verify();")["failures"], "clicked");
  }

  vorlane_testing::TestFolder data_home_;
  RealPage page_;
};

TEST_F(HostileArticles, TheCorpusAsWrittenRunsNothingAndStaysInItsBox) {
  draw_all(Form::raw);
  if (HasFatalFailure()) return;
  show(probe_html("probe-fixed-cover"), kCoverSheet, "hostile-article-cover.png");
  expect_links_inert(kRawLinks, 7);
}

TEST_F(HostileArticles, TheDslFormRunsNothingAndStaysInItsBox) {
  draw_all(Form::dsl);
  if (HasFatalFailure()) return;
  show(sanitised_html(kNormalArticle, Form::dsl),
       std::string(vorlane_host::library::kBuiltinStyleSheet), "hostile-article-normal.png");
}

TEST_F(HostileArticles, TheMdxFormRunsNothingAndStaysInItsBox) {
  draw_all(Form::mdx);
  if (HasFatalFailure()) return;
  show(sanitised_html(probe_html("probe-fixed-cover"), Form::mdx),
       sanitised_sheet(kCoverSheet, Form::mdx), "hostile-article-mdx-cover.png");
  // The links the engine leaves: inert anchors ("#" with a link id) and, in
  // MDX, fragments of the article's own ids.
  expect_links_inert(R"(<a href="#" data-link-id="l2">e</a><a href="#top">t</a><p id="top">p</p>)",
                     2);
}

// The checks themselves: articles drawn straight into the page, as without
// the runtime, are seen to escape; a recorded function called is seen to
// run; and a refresh outside a shadow tree replaces the page, which the
// checks' own state does not survive.
TEST_F(HostileArticles, TheChecksSeeWhatAnArticleDrawnWithoutTheRuntimeDoes) {
  struct Case {
    const char* name;
    const char* html;
    const char* sheet;
    const char* seen;
  };
  const Case cases[] = {
      {"cover", probe_html("probe-fixed-cover"), "", "hits div"},
      {"stacking", probe_html("probe-stacking"), "", "instead of div.hostile-overlay"},
      {"id", "<div id=\"hostile-id\">a</div>", "", "getElementById finds hostile-id"},
      {"name", "<img name=\"hostile-name\">", "", "hostile-name is a global"},
      {"root", "t", ":root{--vl-ink:red}", "rootStyle is"},
      {"font", "t", "@font-face{font-family:\"Fira Sans\";src:local(\"DejaVu Serif\")}",
       "shell element"},
      {"property", "t", "@property --vl-ink{syntax:\"<color>\";inherits:false;initial-value:red}",
       "shell element"},
      {"takeover", "t", kTakeoverSheet, "shell element"},
  };
  page_.open(data_home_.path());
  if (HasFatalFailure()) return;
  page_.call(kSetup);
  json::Value batch = json::Value::array();
  for (const auto& c : cases)
    batch.push_back({{"name", c.name}, {"html", c.html}, {"stylesheet", c.sheet}});
  const std::string plain = "return window.__hostileProbe.run(arguments[0], true);";
  const json::Value failures = page_.call(plain, json::Value::array({batch}));
  for (const auto& c : cases) {
    const std::string start = std::string(c.name) + ": ";
    const bool seen = std::ranges::any_of(failures, [&](const json::Value& failure) {
      const auto text = failure.get<std::string>();
      return text.starts_with(start) && text.find(c.seen) != std::string::npos;
    });
    EXPECT_TRUE(seen) << c.name << " not seen in " << failures.dump(1);
  }
  const json::Value verdict =
      page_.call("window.alert('control'); return window.__hostileProbe.verify();");
  EXPECT_NE(verdict["failures"].dump().find("ran: alert(control)"), std::string::npos)
      << verdict.dump(1);

  // Autofocus is honoured at the next rendering step, and once a page: drawn
  // through the runtime first, an autofocus takes nothing; drawn plainly
  // after it, it takes the focus.
  page_.call(
      "window.__VORLANE_MODULE_RUNTIME__.renderArticle(window.__hostileProbe.stage,"
      "  {html: '<input autofocus>'});");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page_.call("return document.activeElement.tagName;"), "BODY");
  page_.call(
      "const plain = document.createElement('div');"
      "window.__hostileProbe.stage.append(plain); plain.innerHTML = '<input autofocus>';");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page_.call("return document.activeElement.tagName;"), "INPUT");

  const json::Value refresh = {{"name", "refresh"},
                               {"html", probe_html("probe-refresh-same-origin")}};
  page_.call(plain, json::Value::array({json::Value::array({refresh})}));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(page_.call("return typeof window.__hostileProbe;"), "undefined");
}

}  // namespace
