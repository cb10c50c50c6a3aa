#pragma once

#include <QString>
#include <QStringList>

namespace tessary::test {

// Makes a folder that the calling thread can neither list nor enter, for as
// long as the object lives: its mode becomes 000, and the thread gives up the
// two capabilities that let root read past a mode (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH; capabilities are per thread, so other threads keep
// them). The destructor takes them back and restores the mode, so that the
// temporary folder can be removed. Work on other threads (a thread pool) is
// not affected: call the code under test on the thread that made the object.
class UnreadableFolder
{
public:
    explicit UnreadableFolder(const QString &path);
    ~UnreadableFolder();
    UnreadableFolder(const UnreadableFolder &) = delete;
    UnreadableFolder &operator=(const UnreadableFolder &) = delete;

    // Whether the folder really cannot be opened now; false where the system
    // refused to change the mode or the capabilities.
    bool active() const { return m_active; }

private:
    QString m_path;
    bool m_capabilitiesDropped = false;
    bool m_active = false;
};

// Makes a folder and the files directly in it read-only for the calling
// thread, as a folder on a read-only share is: the folder's mode becomes
// 0555 and each file's 0444, and the thread gives up the capabilities that
// let root write past a mode, for as long as the object lives.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString &path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    // Whether a new file really cannot be made in the folder now.
    bool active() const { return m_active; }

private:
    QString m_path;
    QStringList m_files;
    bool m_capabilitiesDropped = false;
    bool m_active = false;
};

} // namespace tessary::test
