// zaln_exit_scan MODULE: in a sanitizer build, the leak check's exit scan
// gets through a dynamic TLS block that starts 16 bytes into a page, as the
// OpenGL driver's blocks do now and then. The heap is laid so that the next
// block of that size lands there; then MODULE (sanitizer/dtls_module.cpp)
// is loaded and its block taken into use, and the program ends, which runs
// the scan. The runtime's __tls_get_addr interceptor would take such a
// block for an old C library's layout and make its range up from the
// allocator's chunk header before it, and the scan would die reading it;
// the options compiled into the build's executables keep the interceptor
// off (cmake/sanitizer_defaults.cpp). Exits 0 when the scan found nothing,
// 2 when the heap could not be laid out so (the test would prove nothing).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxBlocks = 1 << 16;
// The allocator gives a 32-byte request a 48-byte chunk whose 16-byte
// header comes first: a block at this offset ends its chunk at a page's end.
constexpr uintptr_t kLastInPage = 4096 - 48 + 16;
constexpr uintptr_t kSecondInPage = 16;

void *blocks[kMaxBlocks];  // kept, so that none of them is a leak

uintptr_t OffsetInPage(const void *p) { return reinterpret_cast<uintptr_t>(p) & 4095; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    int n = 0;
    do {
        blocks[n] = std::malloc(32);
    } while (OffsetInPage(blocks[n++]) != kLastInPage && n < kMaxBlocks);
    void *module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto tlsBlock = reinterpret_cast<char *(*)()>(dlsym(module, "ZalnTestTlsBlock"));
    if (!tlsBlock) {
        std::fprintf(stderr, "%s has no ZalnTestTlsBlock\n", argv[1]);
        return 2;
    }
    const char *block = tlsBlock();
    std::printf("the TLS block is at offset %#lx in its page\n", static_cast<unsigned long>(OffsetInPage(block)));
    if (OffsetInPage(block) != kSecondInPage) {
        std::printf("not at %#lx: the heap is not laid out as this test needs\n",
                    static_cast<unsigned long>(kSecondInPage));
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
