#include "sqlite/sqlitewal.h"

#include "common/regularfileopen.h"
#include "sqlite/sqlitesidefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>
#include <fcntl.h>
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
        for (qint64 i = 0; i + 8 <= size; i += 8) {
            const quint32 a = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
            const quint32 b
                = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
            first += a + second;
            second += b + first;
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

LogCommits logCommits(QFile &file)
{
    // The 32-byte header: magic, format version, page size, checkpoint
    // sequence, the two salts and the header's checksum, all big-endian.
    const QByteArray header = file.read(kLogHeaderSize);
    if (header.size() < kLogHeaderSize)
        return {};
    const quint32 magic = qFromBigEndian<quint32>(header.constData());
    const quint32 version = qFromBigEndian<quint32>(header.constData() + 4);
    const quint32 pageSize = qFromBigEndian<quint32>(header.constData() + 8);
    if ((magic & 0xfffffffe) != 0x377f0682 || version != kLogFormatVersion || pageSize < 512 || pageSize > 65536
        || (pageSize & (pageSize - 1)))
        return {};
    const bool bigEndian = magic & 1;
    LogChecksum checksum;
    checksum.add(header.constData(), 24, bigEndian);
    if (!checksum.matches(header.constData() + 24))
        return {};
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
    for (quint32 frame = 1;; ++frame) {
        const QByteArray bytes = file.read(frameSize);
        if (bytes.size() < frameSize)
            break;
        const char *frameHeader = bytes.constData();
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

} // namespace

QByteArray sqliteWalCommitState(const QString &path)
{
    const QString base = sideFileBase(path);
    QFile log;
    switch (openRegularFile(log, base + QStringLiteral("-wal"))) {
    case RegularOpen::Opened:
        break;
    case RegularOpen::NotRegular:
        return QByteArrayLiteral("wal-not-regular");
    case RegularOpen::Failed:
        // Missing, or unreadable: SQLite could not read it either.
        return QByteArray();
    }
    const LogCommits commits = logCommits(log);
    // Where readers stop is what the log's index ("-shm") says: a writer
    // puts its frames into the log first and updates the index once the
    // transaction is committed, so the log alone shows a commit that readers
    // do not see yet, and a key taken then must not name the newer content.
    // An index that readers rebuild (missing, a writer died before making
    // it) ends where the log's last commit does: the same content as the
    // index the next reader makes of it. The log's own last commit counts
    // as well: an index behind it (stale, or about to be updated) names
    // other content than an index at it.
    QByteArray end;
    QFile shm;
    switch (openRegularFile(shm, base + QStringLiteral("-shm"))) {
    case RegularOpen::Opened: {
        const QByteArray index = shm.read(2 * kIndexHeaderSize);
        switch (indexHeader(index)) {
        case IndexHeader::Sound: {
            const quint32 lastFrame = qFromUnaligned<quint32>(index.constData() + 16);
            // The index of an empty log names no frame.
            if (lastFrame != 0) {
                end = readersEnd(QByteArrayView(index.constData() + 32, 8), lastFrame,
                    qFromUnaligned<quint32>(index.constData() + 24), qFromUnaligned<quint32>(index.constData() + 28));
            }
            break;
        }
        case IndexHeader::Changing:
            end = QByteArrayLiteral("changing:") + index.toHex();
            break;
        case IndexHeader::Rebuilt:
            end = commits.end;
            break;
        }
        break;
    }
    case RegularOpen::NotRegular:
        end = QByteArrayLiteral("shm-not-regular");
        break;
    case RegularOpen::Failed:
        end = commits.end;
        break;
    }
    if (end.isEmpty() && commits.header.isEmpty())
        return QByteArray();
    return QByteArrayLiteral("end:") + end + QByteArrayLiteral("|log:") + commits.header.toHex() + ':' + commits.end;
}

bool sqliteWalCommitsUnreadable(const QString &path)
{
    if (sqliteFileChangeCounter(path).isEmpty())
        return false;
    const QString base = sideFileBase(path);
    QFile log;
    if (openRegularFile(log, base + QStringLiteral("-wal")) != RegularOpen::Opened || logCommits(log).end.isEmpty())
        return false;
    const QString indexPath = base + QStringLiteral("-shm");
    QFile index;
    switch (openRegularFile(index, indexPath)) {
    case RegularOpen::Opened:
        // SQLite reads the log through an index it may only read.
        return false;
    case RegularOpen::NotRegular:
        // Refused as such before any read.
        return false;
    case RegularOpen::Failed:
        break;
    }
    const QFileInfo indexInfo(indexPath);
    if (indexInfo.exists() || indexInfo.isSymLink())
        return true;
    // SQLite makes the index beside the database. The effective user, and
    // what the file system says: a read-only mount refuses root as well.
    const QByteArray folder = QFile::encodeName(QFileInfo(base).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0;
}

} // namespace tessary
