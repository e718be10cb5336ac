// Default sanitizer settings for every test and fuzz executable; the
// environment can still override them.
extern "C" {
const char* __asan_default_options() { return "detect_leaks=1:strict_string_checks=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
// Leaks inside system libraries we do not own (Mesa, X11, fontconfig) are
// not ours to fix; our own code gets no suppression.
const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\n"
           "leak:libGL.so\n"
           "leak:libX11.so\n"
           "leak:libfontconfig.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libdbus\n"
           // GTK and the libraries under it keep their types, caches and
           // fonts for the life of the process.
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libgdk_pixbuf-2.0.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libatk\n"
           // The encoder that makes test fixtures keeps a block of a
           // six-channel set-up.
           "leak:libvorbisenc.so\n"
#ifdef ZIBRO_LSAN_VORBISFILE_LEAK
           // Opening a chained Ogg stream whose later link has broken
           // headers, libvorbisfile drops its list of that link's serial
           // numbers (8 bytes) on the error return; the fuzz corpus of the
           // one target built with this keeps such a stream
           // (ogg_chain_damaged_link). Everywhere else what libvorbisfile
           // allocates for us is ours to free, and a leak of it is reported.
           "leak:libvorbisfile.so\n"
#endif
        ;
}
}
