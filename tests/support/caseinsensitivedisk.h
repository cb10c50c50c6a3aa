#pragma once

#include "testsupport.h"

#include <QString>

namespace tessary::test {

// A small exFAT file system, mounted for as long as the object lives, as a
// USB disk formatted on Windows is: names that differ only in letter case
// name the same file. Made in a temporary folder from an image file with
// mkfs.exfat, a loop device and mount.exfat-fuse (Debian's exfatprogs and
// exfat-fuse); that takes root. The destructor unmounts it and frees the
// loop device.
class CaseInsensitiveDisk
{
public:
    CaseInsensitiveDisk();
    ~CaseInsensitiveDisk();
    CaseInsensitiveDisk(const CaseInsensitiveDisk &) = delete;
    CaseInsensitiveDisk &operator=(const CaseInsensitiveDisk &) = delete;

    // Empty once mounted and found to ignore letter case; otherwise why not,
    // for the test to skip with.
    QString failure() const { return m_failure; }
    // The mounted folder.
    QString path() const { return m_mountPoint; }

private:
    TempFolder m_folder;
    QString m_device;
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace tessary::test
