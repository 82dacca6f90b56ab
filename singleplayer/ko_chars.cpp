// The character tests of the single-player program's key-name and file-name
// handling. The code is a plain integer: a negative one (a signed char of
// 128 and above) is neither a letter nor a digit.
#include "common/common.h"

int Ko_IsLowerAsciiLetter(int code) { return code >= 'a' && code <= 'z' ? 1 : 0; }

int Ko_IsAsciiDigit(int code) { return code >= '0' && code <= '9' ? 1 : 0; }
