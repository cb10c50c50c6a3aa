#include "sqlite/sqlitewal.h"

#include "common/regularfileopen.h"
#include "sqlite/sqlitesidefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

constexpr qint64 kLogHeaderSize = 32;
constexpr qint64 kFrameHeaderSize = 24;
constexpr int kIndexHeaderSize = 48;
// The only log format SQLite writes.
constexpr quint32 kLogFormatVersion = 3007000;

// The running checksum of a log: pairs of 32-bit words, read in the byte
// order that the log's magic names.
struct LogChecksum
{
    quint32 first = 0;
    quint32 second = 0;

    void add(const char *data, qint64 size, bool bigEndian)
    {
        // One loop per byte order: a log's pages are most of what a key of
        // a database with a large log costs.
        if (bigEndian) {
            for (qint64 i = 0; i + 8 <= size; i += 8) {
                first += qFromBigEndian<quint32>(data + i) + second;
                second += qFromBigEndian<quint32>(data + i + 4) + first;
            }
        } else {
            for (qint64 i = 0; i + 8 <= size; i += 8) {
                first += qFromLittleEndian<quint32>(data + i) + second;
                second += qFromLittleEndian<quint32>(data + i + 4) + first;
            }
        }
    }
    // Whether the two big-endian words at `stored` hold this checksum.
    bool matches(const char *stored) const
    {
        return qFromBigEndian<quint32>(stored) == first && qFromBigEndian<quint32>(stored + 4) == second;
    }
};

// Where readers of a log stop: the log's salts (new each time a writer
// starts the log over), the number of the last frame they take and that
// frame's running checksum, which covers every frame before it. The log's
// index tells it in the machine's byte order, the log's frames big-endian:
// one text for both.
QByteArray readersEnd(QByteArrayView salts, quint32 frame, quint32 firstChecksum, quint32 secondChecksum)
{
    return salts.toByteArray().toHex() + ':' + QByteArray::number(frame) + ':' + QByteArray::number(firstChecksum) + ':'
        + QByteArray::number(secondChecksum);
}

// The committed frames of an open log, as SQLite's recovery takes them.
struct LogCommits
{
    // The log's 32-byte header; empty without a valid commit frame.
    QByteArray header;
    // readersEnd() at its last valid commit frame.
    QByteArray end;
};

// The log's header if it is one SQLite takes (magic, format version, page
// size and the header's own checksum); empty otherwise.
QByteArray validLogHeader(QByteArrayView header)
{
    if (header.size() < kLogHeaderSize)
        return {};
    const quint32 magic = qFromBigEndian<quint32>(header.data());
    const quint32 version = qFromBigEndian<quint32>(header.data() + 4);
    const quint32 pageSize = qFromBigEndian<quint32>(header.data() + 8);
    if ((magic & 0xfffffffe) != 0x377f0682 || version != kLogFormatVersion || pageSize < 512 || pageSize > 65536
        || (pageSize & (pageSize - 1)))
        return {};
    LogChecksum checksum;
    checksum.add(header.data(), 24, magic & 1);
    if (!checksum.matches(header.data() + 24))
        return {};
    return header.first(kLogHeaderSize).toByteArray();
}

// The committed frames of a whole log, as SQLite's recovery takes them.
LogCommits logCommits(QByteArrayView log)
{
    // The 32-byte header: magic, format version, page size, checkpoint
    // sequence, the two salts and the header's checksum, all big-endian.
    const QByteArray header = validLogHeader(log);
    if (header.isEmpty())
        return {};
    const bool bigEndian = qFromBigEndian<quint32>(header.constData()) & 1;
    const quint32 pageSize = qFromBigEndian<quint32>(header.constData() + 8);
    LogChecksum checksum;
    checksum.add(header.constData(), 24, bigEndian);
    const QByteArrayView salts(header.constData() + 16, 8);

    // Each frame: a 24-byte header (page number, the database size in pages
    // after a commit or 0, the two salts, two checksums) and the page. The
    // checksums run on from the header's over the frame header's first 8
    // bytes and the page. A frame of other salts (left by an earlier run of
    // the log), of page 0 or of a wrong checksum (a write torn by a crash)
    // ends the log: SQLite reads nothing from there on, and what it reads
    // ends with the last commit frame before.
    const qint64 frameSize = kFrameHeaderSize + qint64(pageSize);
    LogCommits commits;
    quint32 frame = 1;
    for (qint64 offset = kLogHeaderSize; offset + frameSize <= log.size(); offset += frameSize, ++frame) {
        const char *frameHeader = log.data() + offset;
        if (QByteArrayView(frameHeader + 8, 8) != salts || qFromBigEndian<quint32>(frameHeader) == 0)
            break;
        checksum.add(frameHeader, 8, bigEndian);
        checksum.add(frameHeader + kFrameHeaderSize, pageSize, bigEndian);
        if (!checksum.matches(frameHeader + 16))
            break;
        if (qFromBigEndian<quint32>(frameHeader + 4) != 0)
            commits.end = readersEnd(salts, frame, checksum.first, checksum.second);
    }
    if (!commits.end.isEmpty())
        commits.header = header;
    return commits;
}

// How readers take a log index, from its first bytes.
enum class IndexHeader {
    // Short, never initialised or of a wrong checksum: the next reader
    // rebuilds it from the log.
    Rebuilt,
    // Sound: readers stop where it says.
    Sound,
    // Its two copies differ (a writer changes one, then the other).
    Changing,
};

IndexHeader indexHeader(const QByteArray &index)
{
    if (index.size() < 2 * kIndexHeaderSize)
        return IndexHeader::Rebuilt;
    const QByteArrayView first(index.constData(), kIndexHeaderSize);
    const QByteArrayView second(index.constData() + kIndexHeaderSize, kIndexHeaderSize);
    if (first != second)
        return IndexHeader::Changing;
    // isInit at byte 12; the header's checksum over its first 40 bytes, in
    // the machine's byte order, at byte 40.
    if (index.at(12) == 0)
        return IndexHeader::Rebuilt;
    LogChecksum checksum;
    checksum.add(index.constData(), 40, QSysInfo::ByteOrder == QSysInfo::BigEndian);
    if (qFromUnaligned<quint32>(index.constData() + 40) != checksum.first
        || qFromUnaligned<quint32>(index.constData() + 44) != checksum.second)
        return IndexHeader::Rebuilt;
    return IndexHeader::Sound;
}

QString sideFileBase(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

// Up to this size a log is read whole for its last valid commit, as SQLite's
// recovery finds it; a larger one is named by its file's facts instead, since
// reading it through costs more than the rest of a cache hit.
constexpr qint64 kLogReadLimit = qint64(8) << 20;

// Whether a connection of another process holds the log index at `descriptor`
// open: it holds a shared lock on the index's "dead man switch" byte (128, after
// the eight lock bytes from 120) for as long as it is open. SQLite takes such an
// index as it is; one that no process holds, it rebuilds from the log (a
// reader that may not write builds it in its own memory), whatever its header
// says.
bool indexHeldByAnotherProcess(int descriptor)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    return ::fcntl(descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

QByteArray readAt(int descriptor, qint64 size, qint64 offset = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

// What the log at `descriptor` adds as SQLite's recovery reads it: empty
// without a valid commit, else its last commit and header.
QByteArray recoveredState(int descriptor, const struct stat &status)
{
    const QByteArray header = validLogHeader(readAt(descriptor, kLogHeaderSize));
    if (header.isEmpty())
        return QByteArray();
    const qint64 frameSize = kFrameHeaderSize + qint64(qFromBigEndian<quint32>(header.constData() + 8));
    if (status.st_size < kLogHeaderSize + frameSize)
        return QByteArray();
    if (status.st_size > kLogReadLimit) {
        // The log's bytes are pinned by its file: a write moves its
        // modification time, and a new run of the log writes a new header.
        // Not its change time: SQLite, run as root, gives the log the
        // database's owner again at every open.
        return QByteArrayLiteral("file:") + QByteArray::number(quint64(status.st_dev)) + ':'
            + QByteArray::number(quint64(status.st_ino)) + ':' + QByteArray::number(qint64(status.st_size)) + ':'
            + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' + QByteArray::number(status.st_mtim.tv_nsec)
            + QByteArrayLiteral("|log:") + header.toHex();
    }
    const LogCommits commits = logCommits(readAt(descriptor, status.st_size));
    if (commits.end.isEmpty())
        return QByteArray();
    return QByteArrayLiteral("end:") + commits.end + QByteArrayLiteral("|log:") + commits.header.toHex();
}

} // namespace

QByteArray sqliteWalCommitState(const QString &path)
{
    const QString base = sideFileBase(path);
    RegularOpen opened = RegularOpen::Failed;
    const FileDescriptor log(openRegularFileDescriptor(base + QStringLiteral("-wal"), opened));
    switch (opened) {
    case RegularOpen::Opened:
        break;
    case RegularOpen::NotRegular:
        return QByteArrayLiteral("wal-not-regular");
    case RegularOpen::Failed:
        // Missing, or unreadable: SQLite could not read it either.
        return QByteArray();
    }
    struct stat status;
    if (::fstat(log.get(), &status) != 0)
        return QByteArray();

    // The index first: where another program holds it open, readers stop
    // where it says. A writer puts its frames into the log first and
    // updates the index once the transaction is committed, so the log alone
    // shows a commit that readers do not see yet, and a key taken then must
    // not name the newer content. Nothing of the log but its header is read.
    RegularOpen indexOpened = RegularOpen::Failed;
    const FileDescriptor shm(openRegularFileDescriptor(base + QStringLiteral("-shm"), indexOpened));
    if (indexOpened == RegularOpen::NotRegular)
        return QByteArrayLiteral("shm-not-regular");
    if (indexOpened == RegularOpen::Opened && indexHeldByAnotherProcess(shm.get())) {
        const QByteArray index = readAt(shm.get(), 2 * kIndexHeaderSize);
        if (indexHeader(index) != IndexHeader::Sound) {
            // Being written, or rebuilt by the program that holds it.
            return QByteArrayLiteral("changing:") + index.toHex();
        }
        const quint32 lastFrame = qFromUnaligned<quint32>(index.constData() + 16);
        // The index of an empty log names no frame.
        if (lastFrame == 0)
            return QByteArray();
        return QByteArrayLiteral("end:")
            + readersEnd(QByteArrayView(index.constData() + 32, 8), lastFrame,
                qFromUnaligned<quint32>(index.constData() + 24), qFromUnaligned<quint32>(index.constData() + 28))
            + QByteArrayLiteral("|log:") + validLogHeader(readAt(log.get(), kLogHeaderSize)).toHex();
    }
    // No index, or one that no process holds (its writer died or closed):
    // SQLite reads what its recovery finds in the log, whatever that index
    // says, and a read here leaves the index as it is.
    return recoveredState(log.get(), status);
}

WalUnreadable sqliteWalCommitsUnreadable(const QString &path)
{
    if (sqliteFileChangeCounter(path).isEmpty())
        return WalUnreadable::No;
    const QString base = sideFileBase(path);
    const QByteArray logName = QFile::encodeName(base + QStringLiteral("-wal"));
    struct stat status;
    if (::lstat(logName.constData(), &status) != 0)
        return WalUnreadable::No;
    // SQLite opens no log through a link, and a log it cannot open makes GDAL
    // read the database file alone.
    if (S_ISLNK(status.st_mode))
        return WalUnreadable::Log;
    RegularOpen opened = RegularOpen::Failed;
    const FileDescriptor log(openRegularFileDescriptor(base + QStringLiteral("-wal"), opened));
    if (opened == RegularOpen::Failed)
        return WalUnreadable::Log;
    if (opened == RegularOpen::NotRegular)
        // Refused as such before any read.
        return WalUnreadable::No;
    // A missing index (or a link in its place, which SQLite does not open)
    // is built in memory by the read; an index that is there must be read.
    const QByteArray indexName = QFile::encodeName(base + QStringLiteral("-shm"));
    if (::lstat(indexName.constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return WalUnreadable::No;
    RegularOpen indexOpened = RegularOpen::Failed;
    const FileDescriptor index(openRegularFileDescriptor(base + QStringLiteral("-shm"), indexOpened));
    if (indexOpened != RegularOpen::Failed)
        return WalUnreadable::No;
    struct stat logStatus;
    if (::fstat(log.get(), &logStatus) != 0)
        return WalUnreadable::No;
    // Only then does the log's content matter: without a commit the file
    // alone is all there is to read.
    return recoveredState(log.get(), logStatus).isEmpty() ? WalUnreadable::No : WalUnreadable::Index;
}

QString walUnreadableRefusal(WalUnreadable reason)
{
    switch (reason) {
    case WalUnreadable::No:
        break;
    case WalUnreadable::Log:
        return QLatin1String(kWalLogUnreadableCode) + u':' + QString::fromUtf8(kWalLogUnreadableSentence);
    case WalUnreadable::Index:
        return QLatin1String(kWalCommitsUnreadableCode) + u':' + QString::fromUtf8(kWalCommitsUnreadableSentence);
    }
    return QString();
}

} // namespace tessary
