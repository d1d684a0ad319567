/* mingw-w64 declares alloca in malloc.h; the wasm2c output asks for alloca.h. */
#include <malloc.h>
