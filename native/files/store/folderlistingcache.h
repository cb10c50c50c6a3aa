#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

// The entries of folders as a walk read them, kept for the next walk of the
// same folders: a search of a folder of thousands of files then reads no
// folder listing at all, only each folder's status.
namespace tessary::files {

// A name beyond plain ASCII in the two foldings a walk tests names in, both
// in UTF-8: as a name search folds it (foldCase) and as a path key does
// (toCaseFolded). A plain ASCII name needs neither: its lower case is both.
struct NameFolds
{
    std::string_view search;
    std::string_view key;
};

// A folder's names as the file system spells them and their kinds (d_type,
// links and kinds the listing left unknown already resolved), with the
// foldings of the names beyond plain ASCII.
struct FolderNames
{
    struct Entry
    {
        qsizetype name = 0;
        unsigned char type = 0;
        // Offsets of the foldings in `bytes`, or -1 for a plain ASCII name.
        qsizetype search = -1;
        qsizetype key = -1;
    };
    QByteArray bytes;
    // Each text in `bytes` ends in a zero byte.
    std::vector<Entry> entries;
    const char *name(std::size_t i) const { return bytes.constData() + entries[i].name; }
    std::optional<NameFolds> folds(std::size_t i) const
    {
        const Entry &entry = entries[i];
        if (entry.search < 0)
            return std::nullopt;
        return NameFolds { bytes.constData() + entry.search, bytes.constData() + entry.key };
    }
    // Adds a name with its kind and, beyond plain ASCII, its foldings.
    void append(const char *name, unsigned char type, const std::optional<NameFolds> &folds);
};

// What a folder's status says about its entries: adding, removing or
// renaming one moves the folder's change times on.
struct FolderStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FolderStamp &) const = default;
};

FolderStamp folderStamp(const struct stat &status);

// Held by whoever shows a folder (a file workspace) for as long as it shows
// it, shared with the walks it starts on other threads.
//
// A folder's names are kept with the status read before its listing, and
// given back only while its status is the same. File systems stamp changes
// with a coarse clock, so a change in the same tick as a listing could leave
// the stamp unchanged: a listing is kept only when the folder's last change
// was well before it was read, and a folder changed recently is read again.
class FolderListingCache
{
public:
    // `settledNs`: how long before its listing a folder must last have
    // changed for the listing to be kept.
    explicit FolderListingCache(qint64 settledNs = kSettledNs)
        : m_settledNs(settledNs)
    {
    }
    // The names kept for `path` if its status is still `stamp`.
    std::shared_ptr<const FolderNames> find(const QByteArray &path, const FolderStamp &stamp) const;
    // Keeps a complete listing read after its folder's status was `stamp`,
    // at wall-clock time `readNs`, when the folder had settled by then.
    void keep(const QByteArray &path, const FolderStamp &stamp, qint64 readNs, FolderNames names);
    void clear();

    // Names kept at most: past it the cache starts again from empty.
    static constexpr qsizetype kMaxNames = 200000;
    // Well past the clock tick of any local file system (and the two
    // seconds of FAT).
    static constexpr qint64 kSettledNs = 3000000000;

private:
    struct Kept
    {
        FolderStamp stamp;
        std::shared_ptr<const FolderNames> names;
    };
    qint64 m_settledNs;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Kept> m_folders;
    qsizetype m_names = 0;
};

} // namespace tessary::files
