// LeakSanitizer's list for the programs that run GTK and WebKit in their
// own process (the probe and the loop test). These libraries keep caches
// and one-time state for the life of the process and never free them
// (fontconfig's patterns, Pango's font maps, D-Bus's connection buffer,
// GLib's start-up allocations, the state of GIO's settings back-end that a
// file chooser writes to), which LSan reports at exit. Without frame
// pointers in the system libraries the reports name only the library, so
// the list names libraries. Only sanitiser builds read it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libcairo.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n";
}
