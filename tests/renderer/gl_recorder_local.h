// What the generated recording stubs use.
#pragma once

#include <glad/gl.h>

#include <initializer_list>
#include <type_traits>

#include "tests/renderer/gl_recorder.h"

namespace zaln::test::glrec {

template <class T>
GLArg Arg(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        // The integer copy drops the fraction: 0.5 gives i = 0, f = 0.5.
        return {true, static_cast<int64_t>(value), static_cast<double>(value)};
    } else if constexpr (std::is_pointer_v<T>) {
        return {false, static_cast<int64_t>(reinterpret_cast<uintptr_t>(value)), 0.0};
    } else {
        // Both fields are filled, so GLCall::F also reads an integer argument: 3 gives f = 3.0.
        return {false, static_cast<int64_t>(value), static_cast<double>(value)};
    }
}

void Record(const char *name, std::initializer_list<GLArg> args);

// What an entry point without a hand-written answer returns: zero.
template <class T>
T Answer(const char *) {
    if constexpr (std::is_pointer_v<T>) return nullptr;
    else return T{};
}

// The pointer has lost its signature and must be cast back to the entry point's own type before a
// call.
struct GeneratedStub {
    const char *name;
    void *function;
};
// The bound is unknown here, so loops need generatedStubCount.
extern const GeneratedStub generatedStubs[];
extern const int generatedStubCount;

}  // namespace zaln::test::glrec
