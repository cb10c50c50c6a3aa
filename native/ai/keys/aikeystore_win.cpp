/*
 * Keeps the key on Windows as one sealed file: store turns the text into UTF-8, has DPAPI encrypt
 * it and writes the result, and lookup reverses those steps. The functions share no state but that
 * file, so each call stands alone.
 */
#include "ai/keys/aikeyfile.h"
#include "ai/keys/aikeystore.h"

#include <QFile>

// The Windows layer: the key sealed with the data protection API for the
// current user, in a file beside the settings. Only the three functions the
// layer needs are declared here.
extern "C" {
// Must match the layout of the Windows DATA_BLOB, a 32-bit byte count followed by a pointer, since
// DPAPI reads and fills it directly.
struct TessaryBlob
{
    unsigned long size;
    unsigned char *data;
};
__declspec(dllimport) int __stdcall CryptProtectData(TessaryBlob *in, const wchar_t *description, TessaryBlob *entropy,
    void *reserved, void *prompt, unsigned long flags, TessaryBlob *out);
__declspec(dllimport) int __stdcall CryptUnprotectData(TessaryBlob *in, wchar_t **description, TessaryBlob *entropy,
    void *reserved, void *prompt, unsigned long flags, TessaryBlob *out);
__declspec(dllimport) void *__stdcall LocalFree(void *memory);
}

namespace tessary::ai::secretstore {

namespace {

// Makes DPAPI fail rather than show a prompt.
constexpr unsigned long kUiForbidden = 0x1;

QString sealedPath()
{
    return AiKeyStore::fallbackPath() + QStringLiteral(".dpapi");
}

} // namespace

bool available()
{
    return true;
}

bool lookup(QString *key)
{
    QFile file(sealedPath());
    // `*key` stays untouched here, so the caller's initial value stands for "no key".
    if (!file.open(QIODevice::ReadOnly))
        return true; // nothing kept
    QByteArray sealed = file.readAll();
    TessaryBlob in { static_cast<unsigned long>(sealed.size()), reinterpret_cast<unsigned char *>(sealed.data()) };
    TessaryBlob out { 0, nullptr };
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, kUiForbidden, &out))
        return false;
    *key = QString::fromUtf8(reinterpret_cast<const char *>(out.data), qsizetype(out.size));
    LocalFree(out.data);
    return true;
}

bool store(const QString &key)
{
    QByteArray plain = key.toUtf8();
    TessaryBlob in { static_cast<unsigned long>(plain.size()), reinterpret_cast<unsigned char *>(plain.data()) };
    TessaryBlob out { 0, nullptr };
    if (!CryptProtectData(&in, L"Tessary AI", nullptr, nullptr, nullptr, kUiForbidden, &out))
        return false;
    // Copies the bytes, because DPAPI allocated the buffer and LocalFree releases it next.
    const QByteArray sealed(reinterpret_cast<const char *>(out.data), qsizetype(out.size));
    LocalFree(out.data);
    return writePrivateFile(sealedPath(), sealed);
}

bool clear()
{
    // A missing file counts as cleared.
    return !QFile::exists(sealedPath()) || QFile::remove(sealedPath());
}

} // namespace tessary::ai::secretstore
