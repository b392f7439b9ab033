// The end-to-end tests' program: the same shell with a small page of its
// own, which calls commands and keeps what it receives for WebDriver, an
// importer of plain DSL so that the tests can import a dictionary, and a
// file dialog the tests answer.
#include <memory>

#include "line_dsl_importer.hpp"
#include "picking_framework.hpp"
#include "test_page_assets.hpp"
#include "vorlane_desktop/shell/run.hpp"

int main(int argc, char** argv) {
  namespace testing = vorlane_desktop::testing;
  return vorlane_desktop::main(
      argc, argv,
      {.page = &test_page_assets(),
       .importer = [] { return std::make_shared<testing::LineDslImporter>(); },
       .framework =
           [](vorlane_desktop::app::Framework& desktop) {
             return std::make_unique<testing::PickingFramework>(desktop);
           }});
}
