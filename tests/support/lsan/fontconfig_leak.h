// Fontconfig, which Qt and cairo's text ask for their fonts, loses a few hundred bytes of its
// pattern cache once per process. Include this in one source of a test program that draws text.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
