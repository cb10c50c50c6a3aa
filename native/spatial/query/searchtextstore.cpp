#include "spatial/query/searchtextstore_p.h"

#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcesqlfunctions_p.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <sqlite3.h>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessary::spatial {

namespace {

// All stores together: the search texts of a few million rows. A source
// whose texts alone would exceed it keeps searching its cache file.
constexpr qsizetype kBudgetBytes = 128 * 1024 * 1024;
// Rows between two looks at the cancel flag.
constexpr qsizetype kCancelStride = 65536;

// The operand lowered, when it is ASCII without NUL bytes; else null.
QByteArray loweredAscii(const QString &operand)
{
    QByteArray bytes = operand.toUtf8();
    for (char &c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0)
            return {};
        c = asciiLower(c);
    }
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Where `needle` (two bytes or more) first occurs in text from `from` on, or
// -1. Candidates are the places where both its first and its last byte
// match, 16 at a time: a general matcher, or memchr called for each
// occurrence of one byte, takes several times longer on the short needles a
// search box gives.
qsizetype findBytes(const char *text, qsizetype size, qsizetype from, const QByteArray &needle)
{
    const qsizetype length = needle.size();
    if (length == 1) {
        const void *at = std::memchr(text + from, needle.at(0), size_t(size - from));
        return at ? static_cast<const char *>(at) - text : -1;
    }
    const char first = needle.at(0);
    const char last = needle.at(length - 1);
    const char *middle = needle.constData() + 1;
    const size_t middleLength = size_t(length - 2);
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i firsts = _mm_set1_epi8(first);
    const __m128i lasts = _mm_set1_epi8(last);
    for (; i + 16 + length - 1 <= size; i += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + length - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, firsts), _mm_cmpeq_epi8(ends, lasts))));
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            if (std::memcmp(text + i + bit + 1, middle, middleLength) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + length <= size; ++i) {
        if (text[i] == first && text[i + length - 1] == last && std::memcmp(text + i + 1, middle, middleLength) == 0)
            return i;
    }
    return -1;
}

} // namespace

// Memory for a store's block. On Linux it asks for huge pages: the block is
// read whole by every new search, often long after it was written, and with
// small pages the first read after a pause pays for thousands of page table
// misses (over 100 ms for a million rows on a virtual machine), where a
// second read takes a few ms.
class LargeBlock
{
public:
    explicit LargeBlock(qsizetype bytes)
        : m_size(bytes)
    {
#ifdef Q_OS_LINUX
        constexpr qsizetype kHugePage = 2 * 1024 * 1024;
        if (bytes >= kHugePage) {
            m_mappedSize = size_t((bytes + 2 * kHugePage - 1) / kHugePage * kHugePage);
            void *mapped = mmap(nullptr, m_mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped != MAP_FAILED) {
                m_mapped = mapped;
                const auto address = reinterpret_cast<quintptr>(mapped);
                m_data = reinterpret_cast<char *>((address + kHugePage - 1) / kHugePage * kHugePage);
                madvise(m_data, size_t(m_mappedSize - (quintptr(m_data) - address)), MADV_HUGEPAGE);
                return;
            }
        }
#endif
        m_heap.reset(new char[size_t(std::max<qsizetype>(bytes, 1))]);
        m_data = m_heap.get();
    }
    ~LargeBlock()
    {
#ifdef Q_OS_LINUX
        if (m_mapped)
            munmap(m_mapped, m_mappedSize);
#endif
    }
    LargeBlock(const LargeBlock &) = delete;
    LargeBlock &operator=(const LargeBlock &) = delete;

    char *data() const { return m_data; }
    qsizetype size() const { return m_size; }

private:
    qsizetype m_size = 0;
    char *m_data = nullptr;
    std::unique_ptr<char[]> m_heap;
    void *m_mapped = nullptr;
    size_t m_mappedSize = 0;
};

namespace {

struct Entry
{
    std::shared_ptr<const SearchTextStore> store;
    bool reading = true;
    quint64 used = 0;
};

QMutex mutex;
QWaitCondition readEnded;
QHash<QString, Entry> entries;
quint64 useCounter = 0;

// The identity of the source's cache file, or empty for a source that has
// none (rows kept in a project file).
QString storeKey(const SpatialSource &source)
{
    if (!source.projectTable.isEmpty() || source.databasePath.isEmpty())
        return {};
    const QFileInfo file(source.databasePath);
    if (!file.exists())
        return {};
    return QStringList { source.key, source.databasePath, QString::number(source.count), QString::number(file.size()),
        QString::number(file.lastModified().toMSecsSinceEpoch()) }
        .join(QChar(0x1F));
}

// Drops the least recently used stores beyond the budget. Called locked.
void evict()
{
    for (;;) {
        qsizetype total = 0;
        QString oldest;
        quint64 oldestUse = 0;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!it->store)
                continue;
            total += it->store->bytes();
            if (oldest.isEmpty() || it->used < oldestUse) {
                oldest = it.key();
                oldestUse = it->used;
            }
        }
        if (total <= kBudgetBytes || oldest.isEmpty())
            return;
        entries.remove(oldest);
    }
}

} // namespace

std::shared_ptr<const SearchTextStore> SearchTextStore::read(
    const SpatialSource &source, qsizetype maxBytes, const std::shared_ptr<SourceTaskControl> &control)
{
    QList<qint64> ids;
    QList<quint32> starts;
    QByteArray texts;
    QList<qint32> undecided;
    ids.reserve(source.count);
    starts.reserve(source.count + 1);
    SqliteDatabase db = openSourceDatabase(source);
    SqliteStatement rows = prepareStatement(db.get(), QStringLiteral("SELECT id,search FROM features ORDER BY id"));
    qsizetype fixedBytes = 0;
    while (stepStatement(rows.get())) {
        const qsizetype row = ids.size();
        if (row % kCancelStride == 0) {
            throwIfCanceled(control);
            fixedBytes = (row + 1) * qsizetype(sizeof(qint64) + sizeof(quint32));
        }
        if (texts.size() + fixedBytes > maxBytes || row >= std::numeric_limits<qint32>::max())
            return {};
        ids.append(columnInt64(rows.get(), 0));
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows.get(), 1));
        const int bytes = sqlite3_column_bytes(rows.get(), 1);
        starts.append(quint32(texts.size()));
        if (!text)
            continue;
        if (!asciiFoldingDecides(text, bytes))
            undecided.append(qint32(row));
        const qsizetype start = texts.size();
        texts.append(text, bytes);
        char *lowered = texts.data() + start;
        for (int i = 0; i < bytes; ++i)
            lowered[i] = asciiLower(lowered[i]);
        texts.append('\0');
    }
    // A NULL text has no separator of its own: its row starts where the next
    // one does, and so reads as empty.
    starts.append(quint32(texts.size()));
    if (ids.size() != source.count)
        return {};
    const qsizetype idBytes = ids.size() * qsizetype(sizeof(qint64));
    const qsizetype startBytes = starts.size() * qsizetype(sizeof(quint32));
    auto store = std::make_shared<SearchTextStore>();
    store->m_block = std::make_shared<LargeBlock>(idBytes + startBytes + texts.size());
    if (store->m_block->size() + undecided.size() * qsizetype(sizeof(qint32)) > maxBytes)
        return {};
    char *data = store->m_block->data();
    std::memcpy(data, ids.constData(), size_t(idBytes));
    std::memcpy(data + idBytes, starts.constData(), size_t(startBytes));
    std::memcpy(data + idBytes + startBytes, texts.constData(), size_t(texts.size()));
    store->m_rows = ids.size();
    store->m_ids = reinterpret_cast<const qint64 *>(data);
    store->m_starts = reinterpret_cast<const quint32 *>(data + idBytes);
    store->m_text = data + idBytes + startBytes;
    store->m_textSize = texts.size();
    undecided.squeeze();
    store->m_undecided = std::move(undecided);
    return store;
}

qsizetype SearchTextStore::bytes() const
{
    return (m_block ? m_block->size() : 0) + m_undecided.capacity() * qsizetype(sizeof(qint32));
}

QByteArray SearchTextStore::rowText(qsizetype row) const
{
    const qsizetype start = m_starts[row];
    const qsizetype end = m_starts[row + 1];
    // Without the separator, when the row has one.
    const qsizetype length = end > start ? end - start - 1 : 0;
    return QByteArray::fromRawData(m_text + start, length);
}

qsizetype SearchTextStore::rowAt(qsizetype offset, qsizetype first) const
{
    // Gallops forward from `first`: hits come in text order, mostly a few
    // rows apart, and a binary search over every row start would miss the
    // cache on each of its last steps.
    qsizetype low = first;
    qsizetype step = 1;
    qsizetype high = first + 1;
    const qsizetype count = m_rows + 1;
    while (high < count && m_starts[high] <= offset) {
        low = high;
        step *= 2;
        high = low + step;
    }
    high = std::min(high, count);
    return qsizetype(std::upper_bound(m_starts + low, m_starts + high, quint32(offset)) - m_starts)
        - 1;
}

bool SearchTextStore::matchesSlowly(qsizetype row, const QString &operand, const QString &op) const
{
    return searchTextMatches(QString::fromUtf8(rowText(row)), operand, op);
}

QList<qint64> SearchTextStore::matchingIds(
    const QString &operand, const QString &op, const std::shared_ptr<SourceTaskControl> &control) const
{
    throwIfCanceled(control);
    QList<qint64> found;
    const qsizetype rows = m_rows;
    const QByteArray needle = loweredAscii(operand);
    const bool contains = op == QLatin1String("contains");
    const bool equals = op == QLatin1String("equals");
    if (contains && !needle.isEmpty()) {
        // One search over the whole block: each hit names its row, and the
        // next search starts at the following row.
        const char *text = m_text;
        const qsizetype size = m_textSize;
        const auto find = [&](qsizetype from) { return findBytes(text, size, from, needle); };
        qsizetype from = 0;
        qsizetype next = 0;
        qsizetype undecided = 0;
        qsizetype hits = 0;
        for (;;) {
            if (++hits % kCancelStride == 0)
                throwIfCanceled(control);
            const qsizetype hit = from < size ? find(from) : -1;
            const qsizetype row = hit < 0 ? rows : rowAt(hit, next);
            for (; undecided < m_undecided.size() && m_undecided.at(undecided) < row; ++undecided) {
                if (matchesSlowly(m_undecided.at(undecided), operand, op))
                    found.append(m_ids[m_undecided.at(undecided)]);
            }
            if (row >= rows)
                break;
            if (undecided < m_undecided.size() && m_undecided.at(undecided) == row) {
                if (matchesSlowly(row, operand, op))
                    found.append(m_ids[row]);
                ++undecided;
            } else {
                found.append(m_ids[row]);
            }
            next = row + 1;
            from = m_starts[next];
        }
        return found;
    }
    const bool compareBytes = !needle.isNull() && (equals || op == QLatin1String("notEquals"));
    const bool empty = op == QLatin1String("empty");
    qsizetype undecided = 0;
    for (qsizetype row = 0; row < rows; ++row) {
        if (row % kCancelStride == 0)
            throwIfCanceled(control);
        bool passes = false;
        if (undecided < m_undecided.size() && m_undecided.at(undecided) == row) {
            ++undecided;
            passes = matchesSlowly(row, operand, op);
        } else if (empty) {
            passes = m_starts[row + 1] - m_starts[row] <= 1;
        } else if (compareBytes) {
            const QByteArray text = rowText(row);
            passes = (text.size() == needle.size() && std::memcmp(text.constData(), needle.constData(), needle.size()) == 0)
                == equals;
        } else {
            passes = matchesSlowly(row, operand, op);
        }
        if (passes)
            found.append(m_ids[row]);
    }
    return found;
}

void prepareSearchTextStore(const SpatialSource &source)
{
    const QString key = storeKey(source);
    if (key.isEmpty())
        return;
    {
        QMutexLocker lock(&mutex);
        if (entries.contains(key))
            return;
        entries.insert(key, Entry {});
    }
    QThreadPool::globalInstance()->start(
        [source, key] {
            std::shared_ptr<const SearchTextStore> store;
            try {
                store = SearchTextStore::read(source, kBudgetBytes, nullptr);
            } catch (const std::exception &) {
                // The query that needs the texts reads the cache file itself
                // and reports what is wrong with it.
            }
            QMutexLocker lock(&mutex);
            const auto it = entries.find(key);
            if (it != entries.end()) {
                it->store = store;
                it->reading = false;
                it->used = ++useCounter;
                evict();
            }
            readEnded.wakeAll();
        },
        0);
}

std::shared_ptr<const SearchTextStore> searchTextStore(
    const SpatialSource &source, const std::shared_ptr<SourceTaskControl> &control)
{
    const QString key = storeKey(source);
    if (key.isEmpty())
        return {};
    QMutexLocker lock(&mutex);
    for (;;) {
        const auto it = entries.find(key);
        if (it == entries.end())
            return {};
        if (!it->reading) {
            it->used = ++useCounter;
            return it->store;
        }
        throwIfCanceled(control);
        readEnded.wait(&mutex, 50);
    }
}

} // namespace tessary::spatial
