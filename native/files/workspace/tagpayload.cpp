/*
 * Builds the texts used by tag entry and by both ends of a tag drag. The current time comes in as
 * an argument, so the same input gives the same text.
 */
#include "files/workspace/tagpayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace tessary::files {

// Shifts the day before formatting, so "tomorrow" on the last day of a month yields the first of
// the next. An unknown functionality falls through to the plain day, and dropTag relies on
// isDateFunctionality to refuse it.
QString dateTagText(const QString &functionality, const QDateTime &now)
{
    QDateTime when = now;
    if (functionality == QLatin1String("tomorrow"))
        when = when.addDays(1);
    else if (functionality == QLatin1String("yesterday"))
        when = when.addDays(-1);
    QString format = QStringLiteral("yyyyMMdd");
    if (functionality == QLatin1String("now"))
        format = QStringLiteral("yyyyMMddTHHmmss");
    else if (functionality == QLatin1String("currentMonth"))
        format = QStringLiteral("yyyyMM");
    else if (functionality == QLatin1String("currentYear"))
        format = QStringLiteral("yyyy");
    return when.toString(format);
}

bool isDateFunctionality(const QString &functionality)
{
    static const QStringList known { QStringLiteral("now"), QStringLiteral("today"), QStringLiteral("tomorrow"),
        QStringLiteral("yesterday"), QStringLiteral("currentMonth"), QStringLiteral("currentYear") };
    return known.contains(functionality);
}

QStringList splitTagTitles(const QString &text)
{
    // Compiled once and shared by later calls; "a,; b;" splits into "a" and "b".
    static const QRegularExpression separators(QStringLiteral("[,;，；\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

QByteArray tagDragPayload(const QVariantMap &tag, const QDateTime &now)
{
    QJsonObject payload;
    for (const char *key : { "title", "color", "textColor" }) {
        const QString name = QLatin1String(key);
        payload.insert(name, tag.contains(name) ? QJsonValue::fromVariant(tag.value(name)) : QJsonValue());
    }
    const QString functionality = tag.value(QStringLiteral("functionality")).toString();
    if (!functionality.isEmpty()) {
        payload.insert(QStringLiteral("title"), dateTagText(functionality, now));
        // Travels along so that dropTag can work out the title again at the time of the drop.
        payload.insert(QStringLiteral("functionality"), functionality);
    }
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

} // namespace tessary::files
