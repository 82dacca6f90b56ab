// The sanitizer runtime's options compiled into every executable of a
// sanitizer build (ZALN_SANITIZE): any run of the programs, tools and tests
// has them, with or without the test script's environment. The leak
// check's defaults hold them (a test may set the address sanitizer's own);
// an option named in ASAN_OPTIONS or LSAN_OPTIONS replaces the one here,
// and the others stay.
//
// intercept_tls_get_addr=0: clang's runtime up to release 16 intercepts
// __tls_get_addr to learn each thread's dynamic TLS blocks. A block that
// starts 16 bytes into a page it takes for an old C library's layout, and
// reads the block's start and size from the two words before it, which
// with this C library are the allocator's chunk header: the start read is
// a stack id, a small number. At exit the leak check scans that range and
// its tracer dies ("Tracer caught signal 11: addr=0x1748", "LeakSanitizer
// has encountered a fatal error"). Mesa's libraries, which the OpenGL
// programs load, have blocks of 32 bytes that land there now and then.
// Without the interceptor those blocks are ordinary heap blocks, reached
// from the thread's TLS, and the leak check still covers everything.
extern "C" __attribute__((visibility("default"), used, no_sanitize("address", "undefined"))) const char *
__lsan_default_options() {
    return "intercept_tls_get_addr=0";
}
