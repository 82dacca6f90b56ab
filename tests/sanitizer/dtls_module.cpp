// A library with a dynamic TLS block of 32 bytes, as the OpenGL driver's
// libraries have: each thread's block is allocated on the heap at its
// first use (sanitizer/exit_scan.cpp).
namespace {
__thread char block[32];
}

extern "C" __attribute__((visibility("default"))) char *ZalnTestTlsBlock() {
    block[0] = 1;
    return block;
}
