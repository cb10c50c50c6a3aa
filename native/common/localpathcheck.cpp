#include "common/localpathcheck.h"

#include "common/textcut.h"

#include <QDir>
#include <QFileInfo>

namespace tessary {

bool isPlainLocalPath(const QString &path)
{
    if (path.isEmpty() || hasControlOrLoneSurrogate(path))
        return false;
    const QStringView view(path);
    // Cleaning may turn "/./vsicurl/…" or "//vsicurl/…" into a virtual path
    // that a later step hands on.
    const QString cleaned = QDir::cleanPath(QString(path).replace(u'\\', u'/'));
    for (const QStringView candidate : { view, QStringView(cleaned) }) {
        if ((candidate.startsWith(u'/') || candidate.startsWith(u'\\'))
            && candidate.mid(1).startsWith(u"vsi", Qt::CaseInsensitive))
            return false;
    }
    // "C:/…" is a drive; a longer name before the first colon is a driver or
    // URL scheme.
    const qsizetype colon = view.indexOf(u':');
    if (colon > 1) {
        const QStringView head = view.left(colon);
        bool word = true;
        for (const QChar c : head)
            word = word && (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'+' || c == u'.');
        if (word)
            return false;
    }
    return true;
}

bool isRegularFileTarget(const QString &path)
{
    return isPlainLocalPath(path) && isRegularFileOrNothing(path);
}

bool isRegularFileOrNothing(const QString &path)
{
    const QFileInfo target(path);
    return target.isFile() || (!target.exists() && !target.isSymLink());
}

} // namespace tessary
