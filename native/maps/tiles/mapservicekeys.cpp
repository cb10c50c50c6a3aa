/*
 * Finds the key list by trying one source after another. A source the caller or the environment
 * names is final, even when it yields no key; only the default file places and the built-in key
 * are fallen through in turn. Files are read by readKeyFile() and the library by
 * readBuiltInKeyFrom(), and both accept a key only in the form isKey() checks. The functions
 * without a folder argument pass the running program's folder on to the ones that take it.
 */
#include "maps/tiles/mapservicekeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <array>
#include <cstddef>

namespace tessary::spatial {

namespace {

constexpr qint64 kMaxKeyFileBytes = 65536;
constexpr int kMaxKeys = 8;
constexpr std::size_t kKeyLength = 32;

const QString &keyFileName()
{
    static const QString name = QStringLiteral("company_key.txt");
    return name;
}

bool isKey(const QString &text)
{
    // The $ would also match before a final newline; the callers pass trimmed lines or at most 32
    // characters, so none gets through.
    static const QRegularExpression pattern(QStringLiteral("^[a-fA-F0-9]{32}$"));
    return pattern.match(text).hasMatch();
}

// Without an application object the folder is empty, and the callers then skip the places that
// depend on it.
QString programFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

using KeyProviderFunction = std::size_t (*)(char *, std::size_t);

} // namespace

QStringList readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxKeyFileBytes)
        return {};
    // Read one byte past the limit so that a file that grew since size() was
    // asked is still refused.
    const QByteArray bytes = file.read(kMaxKeyFileBytes + 1);
    if (bytes.size() > kMaxKeyFileBytes)
        return {};
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in a line would make it 33 characters long, and the key on it would
    // be skipped.
    text.remove(QChar(0xFEFF));

    QStringList keys;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Trimming also removes the carriage return that Windows line ends leave after the split.
        const QString candidate = line.trimmed();
        // Repeats are compared with case, so the same digits in upper and lower case count as two
        // keys.
        if (keys.size() >= kMaxKeys || keys.contains(candidate))
            continue;
        if (isKey(candidate))
            keys.append(candidate);
    }
    return keys;
}

QString keyProviderLibraryName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("TessaryPrivate.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libTessaryPrivate.dylib");
#else
    return QStringLiteral("libTessaryPrivate.so");
#endif
}

QString readBuiltInKeyFrom(const QString &libraryPath)
{
    // A full path keeps QLibrary away from the system's search path.
    if (!QDir::isAbsolutePath(libraryPath))
        return {};
    QLibrary library(libraryPath);
    // resolve() loads the library when needed and gives null when the library or the function is
    // missing.
    const auto read = reinterpret_cast<KeyProviderFunction>(library.resolve("TessaryPrivateReadV1"));
    if (!read)
        return {};
    // The library stays loaded: other callers may use it at the same time.
    std::array<char, kKeyLength + 1> buffer {};
    const std::size_t written = read(buffer.data(), buffer.size());
    QString key;
    // Only an answer of exactly 32 is taken; with 0 or 33 the key stays empty and isKey() refuses
    // it.
    if (written == kKeyLength)
        key = QString::fromLatin1(buffer.data(), qsizetype(kKeyLength));
    // Leave no copy of the key in this memory, whatever the answer was.
    for (char &c : buffer)
        *static_cast<volatile char *>(&c) = 0;
    return isKey(key) ? key : QString();
}

namespace {

QString builtInKeyIn(const QString &folder)
{
    // QDir takes an empty path as the current folder, and the library must not be looked for
    // there.
    if (folder.isEmpty())
        return {};
    return readBuiltInKeyFrom(QDir(folder).filePath(keyProviderLibraryName()));
}

} // namespace

QString readBuiltInKey()
{
    return builtInKeyIn(programFolder());
}

QStringList mapServiceKeysIn(const QString &keyFilePath, const QString &programFolder)
{
    const QString environmentKey = qEnvironmentVariable("TESSARY_TDT_KEY").trimmed();
    if (!environmentKey.isEmpty())
        return { environmentKey };
    // From here a named file decides alone: if it is missing or holds no key, the list is empty
    // and the default places are not tried.
    if (!keyFilePath.isEmpty())
        return readKeyFile(keyFilePath);
    const QString namedFile = qEnvironmentVariable("TESSARY_TDT_KEY_FILE").trimmed();
    if (!namedFile.isEmpty())
        return readKeyFile(namedFile);

    QStringList candidates;
    if (!programFolder.isEmpty()) {
        candidates << programFolder + QLatin1Char('/') + keyFileName();
        // Joined as it stands: the parent is reached through "..".
        candidates << programFolder + QStringLiteral("/../") + keyFileName();
    }
    candidates << QDir::current().filePath(keyFileName());
    // The first file with at least one key wins; keys of several files are not merged.
    for (const QString &candidate : std::as_const(candidates)) {
        const QStringList keys = readKeyFile(candidate);
        if (!keys.isEmpty())
            return keys;
    }

    const QString builtIn = builtInKeyIn(programFolder);
    return builtIn.isEmpty() ? QStringList() : QStringList { builtIn };
}

QStringList mapServiceKeys(const QString &keyFilePath)
{
    return mapServiceKeysIn(keyFilePath, programFolder());
}

QString mapServiceKey(const QString &keyFilePath)
{
    const QStringList keys = mapServiceKeys(keyFilePath);
    return keys.isEmpty() ? QString() : keys.first();
}

} // namespace tessary::spatial
