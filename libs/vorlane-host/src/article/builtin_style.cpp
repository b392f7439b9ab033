/*
 * Holds the built-in style rules for `dsl-` classes as one constant text. The colours are custom
 * properties set on `.dsl-article`, and rules such as `.dsl-color` read them through `var()`, so
 * these take effect on elements inside such a container.
 */
#include "vorlane_host/article/library_service.hpp"

namespace vorlane_host::library {

// The view points at a string literal, which lives as long as the program. The indent classes stop
// at 9, one `em` per level, so a deeper level would need its own rule here.
const std::string_view kBuiltinStyleSheet =
    ".dsl-article {\n"
    "    --dsl-color: #20734b;\n"
    "    --dsl-muted: #666;\n"
    "    --dsl-stress: #a53232;\n"
    "    line-height: 1.5;\n"
    "    overflow-wrap: anywhere;\n"
    "}\n"
    ".dsl-headword { font-size: 1.2em; font-weight: 700; margin-bottom: .5em; }\n"
    ".dsl-body { white-space: pre-wrap; }\n"
    ".dsl-indent { white-space: pre-wrap; }\n"
    ".dsl-indent-0 { margin-left: 0; }\n"
    ".dsl-indent-1 { margin-left: 1em; }\n"
    ".dsl-indent-2 { margin-left: 2em; }\n"
    ".dsl-indent-3 { margin-left: 3em; }\n"
    ".dsl-indent-4 { margin-left: 4em; }\n"
    ".dsl-indent-5 { margin-left: 5em; }\n"
    ".dsl-indent-6 { margin-left: 6em; }\n"
    ".dsl-indent-7 { margin-left: 7em; }\n"
    ".dsl-indent-8 { margin-left: 8em; }\n"
    ".dsl-indent-9 { margin-left: 9em; }\n"
    ".dsl-underline { text-decoration: underline; }\n"
    ".dsl-color { color: var(--dsl-color); }\n"
    ".dsl-comment { color: var(--dsl-muted); }\n"
    ".dsl-example { font-style: italic; }\n"
    ".dsl-transcription { font-family: serif; }\n"
    ".dsl-stress { color: var(--dsl-stress); }\n"
    ".dsl-optional { color: var(--dsl-muted); }\n"
    ".dsl-abbreviation { text-decoration: underline dotted; }\n"
    ".dsl-image { display: inline-block; max-width: 100%; height: auto; vertical-align: middle; }\n"
    ".dsl-sound { display: inline-block; padding: .15em .4em; }\n"
    ".dsl-missing-resource { color: #a53232; }\n";

}  // namespace vorlane_host::library
