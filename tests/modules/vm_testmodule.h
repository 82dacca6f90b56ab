// The entry commands of the host's test module.
#pragma once

enum testModuleCommand_t {
    TESTMOD_GET_VERSION = 0,        // -> its interface version
    TESTMOD_SYSCALL = 1,            // a0 number, a1..a3 arguments -> the call's result
    TESTMOD_SYSCALL_GUARDED = 2,    // the same with a local object whose destructor counts
    TESTMOD_UNWOUND_GUARDS = 3,     // -> how many such objects were destroyed
    TESTMOD_REFUSAL_TEXT = 4,       // -> the address of a text inside the module
    TESTMOD_CHECKSUM_ARGS = 5,      // -> sum of argument i times (i + 1)
    TESTMOD_DLLENTRY_CALLS = 6,     // -> times dllEntry ran
    TESTMOD_NEGATIVE = 7,           // -> -1
    TESTMOD_SYSCALL_ALL_WORDS = 8,  // a0 number; the arguments 101..115
};
