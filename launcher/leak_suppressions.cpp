// Leak reports of the sanitizer build that are not ours to mend.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_LAUNCHER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_LAUNCHER_ASAN 1
#endif

#ifdef QUOR_LAUNCHER_ASAN
// The font machinery under cairo, the toolkit and the web view keep their caches until exit by design;
// what leaks in our own code is still reported. Built into each launcher program and test program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libgdk_pixbuf\nleak:libharfbuzz\n"
           "leak:libgio-2.0.so\nleak:libX11.so\nleak:libatk\nleak:libepoxy\nleak:libdbus-1.so\n"
           "leak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libsoup-3.0.so\n";
}
#endif
