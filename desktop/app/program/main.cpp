// The program `vorlane`: the shell with the page of web/dist compiled in.
#include "vorlane_desktop/shell/run.hpp"
#include "vorlane_page_assets.hpp"

int main(int argc, char** argv) {
  vorlane_desktop::ProgramOptions options;
  options.page = &vorlane_page_assets();
  return vorlane_desktop::main(argc, argv, options);
}
