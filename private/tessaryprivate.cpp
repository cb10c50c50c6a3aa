// The key-provider library: one exported function through which the program
// asks for the built-in map-service key. This build carries no key and
// writes nothing.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) std::size_t TessaryPrivateReadV1(char *buffer, std::size_t length)
{
    (void)buffer;
    (void)length;
    return 0;
}
