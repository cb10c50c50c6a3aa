/*
 * Creates or empties the file, then backdates it through the same handle, since setFileTime needs
 * an open file.
 */
#include "unwrittenlock.h"

#include <QDateTime>
#include <QFile>

namespace tessary::test {

bool leaveUnwrittenLockFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
}

} // namespace tessary::test
