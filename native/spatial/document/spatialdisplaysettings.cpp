#include "spatial/document/spatialdisplaysettings.h"

#include "spatial/core/variantkinds.h"

#include <QSettings>
#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

constexpr double maxThreshold = std::numeric_limits<int>::max();

bool isThresholdNumber(double number)
{
    return std::isfinite(number) && std::trunc(number) == number && number >= 1.0 && number <= maxThreshold;
}

} // namespace

SpatialDisplaySettings::SpatialDisplaySettings(QObject *parent)
    : QObject(parent)
{
    // INI files hand every value back as text, so the stored value is read
    // through a numeric conversion rather than by its type.
    const QVariant stored = QSettings().value(settingsKey, defaultThreshold);
    bool ok = false;
    const double number = stored.toDouble(&ok);
    if (ok && isThresholdNumber(number))
        m_threshold = static_cast<int>(number);
}

SpatialDisplaySettings *SpatialDisplaySettings::instance()
{
    // Deliberately leaked: documents of every tab, and their destructors at
    // shutdown, may still read it.
    static SpatialDisplaySettings *const settings = new SpatialDisplaySettings;
    return settings;
}

bool SpatialDisplaySettings::setThreshold(const QVariant &value, QString &error)
{
    if (!isNumericVariant(value) || !isThresholdNumber(value.toDouble())) {
        error = QStringLiteral("invalid_display_threshold");
        return false;
    }
    const int threshold = static_cast<int>(value.toDouble());
    if (threshold == m_threshold)
        return false;

    QSettings settings;
    settings.setValue(settingsKey, threshold);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        settings.setValue(settingsKey, m_threshold);
        settings.sync();
        error = QStringLiteral("display_settings_save_failed");
        return false;
    }
    m_threshold = threshold;
    emit thresholdChanged();
    return true;
}

} // namespace tessary::spatial
