/*
 * Collects what GDAL says during a driver's write and turns it into messages for the user. A check
 * object catches the messages while it lives; its warnings can then go to the notes, which count
 * changed values per kind of warning and log the rest. When a feature is refused, the check's
 * texts are searched for known phrases to pick an error code, a cause and advice. The matching
 * rests on GDAL's English wording, so a phrase that is not listed ends in the general sentence.
 */
#include "spatial/export/driverwritecheck.h"

#include "spatial/export/conversionrun_p.h"
#include "spatial/export/conversionsource.h"

#include <QDebug>
#include <QRegularExpression>
#include <algorithm>
#include <cpl_error.h>

namespace tessary::spatial {

namespace {

// A driver that goes on complaining about one write keeps only the first
// few texts.
constexpr qsizetype kKeptMessages = 8;

// GDAL calls this for each message while the handler is installed, with the check's state as user
// data. Failures and fatal errors go to one list, warnings to the other, and texts past the limit
// are dropped.
void CPL_STDCALL keepMessage(CPLErr level, CPLErrorNum number, const char *message)
{
    auto *state = static_cast<DriverWriteCheck::State *>(CPLGetErrorHandlerUserData());
    // A null message becomes an empty text that is still appended, so a failure without words
    // counts as a refusal.
    const QString text = QString::fromUtf8(message ? message : "").trimmed();
    if (state && level >= CE_Failure && state->failures.size() < kKeptMessages)
        state->failures.append(text);
    else if (state && level == CE_Warning && state->warnings.size() < kKeptMessages)
        state->warnings.append(text);
    // What GDAL's own quiet handler lets through.
    if (level == CE_Debug)
        CPLDefaultErrorHandler(level, number, message);
}

bool anyContains(const QStringList &texts, QLatin1StringView part)
{
    for (const QString &text : texts) {
        if (text.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Gives the name used in sentences; an id without its own spelling is put in capitals, so "kml"
// reads "KML".
QString formatName(const QString &formatId)
{
    if (formatId == QLatin1String("gpkg"))
        return QStringLiteral("GeoPackage");
    if (formatId == QLatin1String("geojson"))
        return QStringLiteral("GeoJSON");
    if (formatId == QLatin1String("fgb"))
        return QStringLiteral("FlatGeobuf");
    return formatId.toUpper();
}

} // namespace

DriverWriteCheck::DriverWriteCheck()
{
    // GDAL keeps this address until the handler is popped, so the object must stay where it is;
    // the deleted copy operations ensure that.
    CPLPushErrorHandlerEx(keepMessage, &m_state);
}

DriverWriteCheck::~DriverWriteCheck()
{
    // Pops the top handler of the calling thread, so checks must end on the thread that made them
    // and in reverse order of their making.
    CPLPopErrorHandler();
}

QString DriverWriteCheck::detail() const
{
    const QStringList texts = m_state.warnings + m_state.failures;
    if (texts.isEmpty())
        return {};
    return QStringLiteral("（GDAL：") + texts.join(QStringLiteral("；")) + QStringLiteral("）");
}

// The words are matched as parts of the text without regard to case: "truncat" finds both
// "truncated" and "truncation". A word added here moves matching warnings from the log to the
// user's end message.
bool driverWarningChangesAValue(const QString &warning)
{
    // The drivers' words for a value cut, rounded or left out: a Shapefile's
    // text cut to its column and a number too wide for it, a GeoJSON
    // number that is no number, and the like.
    static const QLatin1StringView words[]
        = { QLatin1StringView("truncat"), QLatin1StringView("not successfully written"), QLatin1StringView("skipped"),
              QLatin1StringView("rounded"), QLatin1StringView("precision loss"), QLatin1StringView("lost"),
              QLatin1StringView("clamped"), QLatin1StringView("out of range") };
    for (const QLatin1StringView word : words) {
        if (warning.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void logDriverWarnings(const QStringList &warnings)
{
    for (const QString &warning : warnings)
        qInfo().noquote() << "output driver:" << warning;
}

void DriverValueNotes::take(const QStringList &warnings, const QString &layer, qint64 ordinal, bool logOnly)
{
    for (const QString &warning : warnings) {
        // Layer and field warnings come with ordinal 0 and have no feature to count, so they are
        // logged even when their words tell of a changed value.
        if (logOnly || ordinal < 1 || !driverWarningChangesAValue(warning)) {
            // Said once: some drivers warn for every feature.
            if (!m_logged.contains(warning) && m_logged.size() < 64) {
                // At 64 remembered texts, new ones are neither stored nor logged, which bounds the
                // list and the log for a long run.
                m_logged.append(warning);
                logDriverWarnings({ warning });
            }
            continue;
        }
        // The same warning about another value differs in its numbers:
        // counted by the text before them.
        const qsizetype digit = warning.indexOf(QRegularExpression(QStringLiteral("[0-9'\"]")));
        // "Value 12.5 rounded" and "Value 7 rounded" both give the key "Value " and share one
        // entry. A warning that begins with a digit or quote, or has neither, is its own key in
        // full.
        const QString key = digit > 0 ? warning.left(digit) : warning;
        auto found = std::find_if(
            m_changes.begin(), m_changes.end(), [&](const Change &change) { return change.text.startsWith(key); });
        if (found == m_changes.end()) {
            // The new entry counts one feature, which is both its first and its last; the full
            // text of this first warning is what the user will see.
            m_changes.append({ warning, 1, layer, ordinal, layer, ordinal });
        } else if (found->lastOrdinal != ordinal || found->lastLayer != layer) {
            // Several warnings of one kind about the same feature count once: ordinals 3, 3, 7 of
            // a layer give two features, the first being 3. Only the last feature is remembered,
            // so this relies on features arriving one after another.
            ++found->features;
            found->lastLayer = layer;
            found->lastOrdinal = ordinal;
        }
    }
}

QStringList DriverValueNotes::sentences() const
{
    QStringList texts;
    for (const Change &change : m_changes) {
        texts.append(QStringLiteral("输出格式改写了 %1 个要素的值（首个为图层“%2”的第 %3 个要素；GDAL：%4）")
                         .arg(change.features)
                         .arg(change.firstLayer)
                         .arg(change.firstOrdinal)
                         .arg(change.text));
    }
    return texts;
}

ConversionError refusedFeature(
    const QString &layer, qint64 ordinal, GIntBig fid, const QString &formatId, const DriverWriteCheck &check)
{
    const QString format = formatName(formatId);
    const bool geoPackage = formatId == QLatin1String("gpkg");
    // The cause is sought in warnings as well, since a driver may explain itself there before a
    // bare failure. The test for a failed file write below looks at failures alone and comes
    // first, as it changes the error code.
    const QStringList said = check.warnings() + check.failures();
    // A write the system refused, which the driver tells as its own
    // failure (a Shapefile's table): no fault of the feature.
    if (anyContains(check.failures(), QLatin1StringView("failure writing"))
        || anyContains(check.failures(), QLatin1StringView("write failed"))
        || anyContains(check.failures(), QLatin1StringView("error writing"))) {
        return { QStringLiteral("conversion_write_failed"),
            QStringLiteral("结果文件写入失败，未发布文件。") + check.detail() };
    }
    QString cause;
    QString advice;
    if (said.isEmpty()) {
        // CSV and DXF only answer an error, as when their file refused a
        // write.
        cause = format + QStringLiteral(" 输出驱动未能写入该要素，也未说明原因（磁盘已满或文件大小受限时也会如此）");
        advice = QStringLiteral("请检查保存位置的剩余空间后重试。");
    } else if (anyContains(said, QLatin1StringView("self-intersection"))
        || anyContains(said, QLatin1StringView("invalid polygon"))
        || anyContains(said, QLatin1StringView("too few points"))) {
        cause = format + QStringLiteral(" 不能保存无效的面（如自相交的面）");
        // GeoPackage is not offered as the way out when it is already the output format; the same
        // choice is made in the branches below.
        advice = geoPackage ? QStringLiteral("请先修复该要素的几何。")
                            : QStringLiteral("请先修复该要素的几何，或改用可保存原样几何的 GeoPackage。");
    } else if (anyContains(said, QLatin1StringView("geometry type"))) {
        cause = QStringLiteral("几何类型与结果图层的类型不符");
        advice = geoPackage ? QStringLiteral("请检查该要素的几何。") : QStringLiteral("请改用 GeoPackage。");
    } else {
        cause = format + QStringLiteral(" 输出驱动拒绝写入该要素");
        advice = geoPackage ? QStringLiteral("请检查该要素的几何与属性。")
                            : QStringLiteral("请检查该要素的几何与属性，或改用 GeoPackage。");
    }
    // The parts join into one sentence: feature label, cause, that no result was made, advice,
    // then GDAL's words if there are any.
    return { QStringLiteral("conversion_record_failed"),
        conversionFeatureLabel(layer, ordinal, fid) + cause + QStringLiteral("，未生成结果；") + advice
            + check.detail() };
}

} // namespace tessary::spatial
