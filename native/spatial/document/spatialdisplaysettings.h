#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace tessary::spatial {

// The display threshold: the per-layer thinning threshold of the map display.
// A local preference of this machine's user, not part of any project, stored
// under "spatial/displayThreshold" in the application's settings store.
//
// One object serves the whole process, so a change made in one tab shows in
// every document. It lives on the GUI thread; only its first-use creation may
// race, and that is guarded.
class SpatialDisplaySettings : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultThreshold = 100000;
    static inline const QString settingsKey = QStringLiteral("spatial/displayThreshold");

    // Loads the stored threshold; a missing or unusable stored value leaves
    // the default, silently.
    explicit SpatialDisplaySettings(QObject *parent = nullptr);

    // The process-wide object, made on first call and never destroyed.
    static SpatialDisplaySettings *instance();

    int threshold() const { return m_threshold; }

    // Stores a new threshold: `value` must hold a number (not a text) that is
    // whole and within 1..2147483647, else "invalid_display_threshold". The
    // current value answers false with no error. When the settings store
    // cannot be written the old value is put back, the error is
    // "display_settings_save_failed" and the threshold stays.
    bool setThreshold(const QVariant &value, QString &error);

signals:
    void thresholdChanged();

private:
    int m_threshold = defaultThreshold;
};

} // namespace tessary::spatial
