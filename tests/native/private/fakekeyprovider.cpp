// Key-provider libraries that break the contract in one way each, so that the
// program's lookup can be shown to refuse their answers. FAKE_MODE selects the
// fault: 1 answers 31, 2 answers 33, 3 answers 32 with a character that is not
// hexadecimal.
#include <cstddef>
#include <cstring>

extern "C" __attribute__((visibility("default"))) std::size_t TessaryPrivateReadV1(char *buffer, std::size_t length)
{
    static const char text[] = "0123456789abcdef0123456789abcdeg0";
    if (buffer == nullptr || length < 33)
        return 0;
    std::memcpy(buffer, text, 32);
    buffer[32] = '\0';
#if FAKE_MODE == 1
    return 31;
#elif FAKE_MODE == 2
    return 33;
#else
    return 32;
#endif
}
