// The key-provider library: one exported function through which the program
// asks for the built-in map-service key. The key is kept as two tables whose
// XOR is the key, so it never stands whole in the library's data; it exists
// only in the caller's buffer after a call. A build without a key carries no
// tables, writes nothing and answers 0.
#include "tessaryprivate_tables.h"

#include <cstddef>

extern "C" __attribute__((visibility("default"))) std::size_t TessaryPrivateReadV1(char *buffer, std::size_t length)
{
#if TESSARY_PRIVATE_HAS_KEY
    // 32 characters and the terminating zero.
    if (buffer == nullptr || length <= 32)
        return 0;
    for (std::size_t i = 0; i < 32; ++i)
        buffer[i] = static_cast<char>(kTableA[i] ^ kTableB[i]);
    buffer[32] = '\0';
    return 32;
#else
    (void)buffer;
    (void)length;
    return 0;
#endif
}
