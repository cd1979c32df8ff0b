/* Compiled as C into the shared library, so that a public header that only C++ accepts breaks the build. */
#include "client/zel.h"
