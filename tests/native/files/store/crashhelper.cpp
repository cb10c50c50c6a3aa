// A helper that the crash test kills with SIGKILL in the middle of a long
// file store operation. It prints "running" once the work has started.
//   files_crashhelper tags DIR       tags every file of DIR (up to 1000)
//   files_crashhelper copy SRC DST   copies the folder SRC into DST
//   files_crashhelper restore PATH ID
//   files_crashhelper list DIR       lists DIR page by page, again and again
#include "files/store/attachmentarchive.h"
#include "files/store/filecommand.h"
#include "files/store/filequery.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

using namespace tessary::files;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    std::printf("running\n");
    std::fflush(stdout);
    QVariantMap result;
    if (mode == QLatin1String("tags")) {
        QStringList paths;
        for (const QString &name : QDir(args.at(2)).entryList(QDir::Files, QDir::Name).mid(0, 1000))
            paths.append(args.at(2) + u'/' + name);
        result = fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), paths },
                { QStringLiteral("tags"),
                    QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("killed") } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, true);
    } else if (mode == QLatin1String("copy")) {
        result = fileCommand(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { args.at(2) } }, { QStringLiteral("directory"), args.at(3) },
                { QStringLiteral("move"), false } },
            -1, true);
    } else if (mode == QLatin1String("restore")) {
        const QString error = archiveProjectFiles(args.at(2), args.at(3), true, QString(), {});
        result.insert(QStringLiteral("ok"), error.isEmpty());
    } else if (mode == QLatin1String("list")) {
        for (int i = 0; i < 1000; ++i)
            fileQuery(args.at(2), { { QStringLiteral("sort"), QStringLiteral("name") } }, i, 100, {});
        result.insert(QStringLiteral("ok"), true);
    }
    std::printf("%s\n", result.value(QStringLiteral("ok")).toBool() ? "done" : "failed");
    return 0;
}
