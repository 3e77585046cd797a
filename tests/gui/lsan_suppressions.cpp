// The font library behind the GUI kit's text keeps a process-wide cache of patterns that it
// never frees; LeakSanitizer would report it at exit of every test that draws text.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
