/*
 * Caps the size of one GeoJSON object for the calling thread and turns GDAL's refusal of such an
 * object into an error code that can name the feature. The guard swaps the thread's option in its
 * constructor and puts the earlier state back in its destructor. After a failed open,
 * geoJsonOpenFailure() looks for the size message among the failure texts and hands the line and
 * column in it to geoJsonFeatureAt(), which scans the file again with a small state machine
 * instead of a JSON parser.
 */
#include "spatial/cache/geojsonobjectsizeguard.h"

#include <QFile>
#include <QRegularExpression>
#include <cpl_conv.h>

namespace tessary::spatial {

namespace {
constexpr char kOption[] = "OGR_GEOJSON_MAX_OBJ_SIZE";
}

GeoJsonObjectSizeGuard::GeoJsonObjectSizeGuard()
{
    // The text belongs to GDAL, so it is copied before the option is set below.
    const char *value = CPLGetThreadLocalConfigOption(kOption, nullptr);
    m_hadValue = value != nullptr;
    if (value)
        m_value = value;
    CPLSetThreadLocalConfigOption(kOption, "64");
}

GeoJsonObjectSizeGuard::~GeoJsonObjectSizeGuard()
{
    CPLSetThreadLocalConfigOption(kOption, m_hadValue ? m_value.constData() : nullptr);
}

QString geoJsonOpenFailure(const QString &path, const std::vector<std::string> &failures)
{
    // GDAL's words for an object over the limit, and the place where its
    // parser stopped.
    static const QRegularExpression tooLarge(
        QStringLiteral("(?:At line (\\d+), character (\\d+): )?GeoJSON object too complex/large"));
    for (const std::string &failure : failures) {
        const QRegularExpressionMatch match = tooLarge.match(QString::fromStdString(failure));
        if (!match.hasMatch())
            continue;
        // The place is optional in the pattern; without it the feature stays 0 and the code goes
        // out without a number.
        const qint64 feature = match.capturedLength(1) > 0
            ? geoJsonFeatureAt(path, match.captured(1).toLongLong(), match.captured(2).toLongLong())
            : 0;
        return feature > 0 ? QStringLiteral("geojson_feature_too_large:%1").arg(feature)
                           : QStringLiteral("geojson_feature_too_large");
    }
    return QStringLiteral("geojson_open_failed:请检查 GeoJSON 格式");
}

qint64 geoJsonFeatureAt(const QString &path, qint64 line, qint64 column)
{
    QFile file(path);
    if (line < 1 || column < 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    qint64 atLine = 1;
    qint64 atColumn = 0;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // The text of the last string at the top level, while it is short
    // enough to be the key "features".
    QByteArray topString;
    bool afterColon = false;
    // The depth of the elements of the feature array while inside it.
    int featureDepth = 0;
    qint64 features = 0;
    constexpr qint64 kBlock = 1 << 20;
    for (QByteArray block = file.read(kBlock); !block.isEmpty(); block = file.read(kBlock)) {
        for (const char byte : std::as_const(block)) {
            if (atLine > line || (atLine == line && atColumn >= column))
                return featureDepth > 0 && depth >= featureDepth ? features : 0;
            if (byte == '\n') {
                ++atLine;
                atColumn = 0;
            } else {
                ++atColumn;
            }
            // Brackets and colons inside strings must not change the depth. A top-level string is
            // kept up to nine bytes, so "features2" cannot pass for the eight of "features".
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (byte == '\\')
                    escaped = true;
                else if (byte == '"')
                    inString = false;
                else if (depth == 1 && topString.size() <= 8)
                    topString.append(byte);
                continue;
            }
            switch (byte) {
            case '"':
                inString = true;
                if (depth == 1) {
                    topString.clear();
                    afterColon = false;
                }
                break;
            case ':':
                afterColon = depth == 1;
                break;
            case '{':
            case '[':
                // The array opens at depth 1, so its elements open at depth 2; objects nested
                // deeper are not counted.
                if (depth == 1 && byte == '[' && afterColon && topString == "features")
                    featureDepth = 2;
                else if (featureDepth > 0 && depth == featureDepth && byte == '{')
                    ++features;
                ++depth;
                break;
            case '}':
            case ']':
                --depth;
                // The array's own closing bracket brings the depth back to 1 and ends the
                // counting.
                if (featureDepth > 0 && depth < featureDepth)
                    featureDepth = 0;
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                break;
            default:
                if (depth == 1)
                    afterColon = false;
                break;
            }
        }
    }
    return 0;
}

} // namespace tessary::spatial
