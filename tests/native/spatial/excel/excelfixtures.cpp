#include "excelfixtures.h"

#include "../cache/sourcefixtures.h"
#include "testsupport.h"

#include <QRegularExpression>

namespace tessary::test::excel {

namespace {

QString runScript(const QString &script, const QStringList &arguments, const QString &output)
{
    QString error;
    cache::runTool(QStringLiteral("/usr/bin/python3"),
        QStringList { testDataDir() + QStringLiteral("/excel/") + script } + arguments, &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(script), qPrintable(error));
    return error.isEmpty() ? output : QString();
}

} // namespace

QString makeWorkbook(const TempFolder &folder, const QString &kind, const QString &name, const QString &argument)
{
    const QString output = folder.filePath(name);
    return runScript(QStringLiteral("makeworkbook.py"), { kind, output, argument }, output);
}

QString makeWorkbook(const TempFolder &folder, const QString &kind, const QString &name, int count)
{
    return makeWorkbook(folder, kind, name, QString::number(count));
}

QString makeXlwtWorkbook(const TempFolder &folder, const QString &kind, const QString &name)
{
    const QString output = folder.filePath(name);
    return runScript(QStringLiteral("makexlwt.py"), { kind, output }, output);
}

QString checkError(const std::function<void()> &check)
{
    try {
        check();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

QList<OgrRow> ogrinfoRows(const QString &path, const QString &sheet)
{
    QStringList arguments = { QStringLiteral("-ro"), QStringLiteral("-q") };
    if (path.endsWith(QLatin1String(".xlsx")))
        arguments << QStringLiteral("-oo") << QStringLiteral("HEADERS=FORCE") << QStringLiteral("-oo")
                  << QStringLiteral("FIELD_TYPES=AUTO");
    else
        arguments << QStringLiteral("--config") << QStringLiteral("OGR_XLS_HEADERS") << QStringLiteral("FORCE")
                  << QStringLiteral("--config") << QStringLiteral("OGR_XLS_FIELD_TYPES") << QStringLiteral("AUTO");
    arguments << path << sheet;
    const QString text = QString::fromUtf8(cache::runTool(QStringLiteral("ogrinfo"), arguments));
    static const QRegularExpression featureLine(QStringLiteral("^OGRFeature\\(.*\\):(\\d+)$"));
    static const QRegularExpression fieldLine(QStringLiteral("^  (.*) \\((\\w+)\\) = (.*)$"));
    QList<OgrRow> rows;
    for (const QString &line : text.split(u'\n')) {
        if (const auto m = featureLine.match(line); m.hasMatch()) {
            rows.append(OgrRow { m.captured(1).toLongLong(), {}, {}, {} });
        } else if (const auto f = fieldLine.match(line); f.hasMatch() && !rows.isEmpty()) {
            rows.last().names.append(f.captured(1));
            rows.last().types.append(f.captured(2));
            rows.last().values.append(f.captured(3));
        }
    }
    return rows;
}

} // namespace tessary::test::excel
