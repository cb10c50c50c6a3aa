#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QVariantMap>

class MapCanvas;

namespace tessary::spatial {

// The geometry being drawn while the user draws a new feature or edits the
// vertices of one: coordinates (longitude, latitude) in order and, for a
// constructed line, its curve options, which follow every insertion and
// removal ("weights" stay one per point, "knots" are dropped, "degree" stays
// below the point count). The drawing overlay feeds it pointer positions and
// hands its coordinates to the feature commands; it never talks to the
// document and converts pixels only through the canvas passed to each call.
// Bad input is ignored silently: no change, no signal. GUI thread only.
class DrawingSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList coordinates READ coordinates WRITE setCoordinates NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QVariantMap curveOptions READ curveOptions WRITE setCurveOptions NOTIFY changed)

public:
    explicit DrawingSession(QObject *parent = nullptr);

    QVariantList coordinates() const;
    // Every element must be a pair of finite numbers, else nothing changes;
    // the same points again (fuzzy) change nothing either.
    void setCoordinates(const QVariantList &coordinates);
    int count() const { return int(m_points.size()); }
    // The points themselves, for readers in C++ that must not pay for a
    // variant list of thousands of points on every look.
    QList<QPointF> points() const { return m_points; }
    QVariantMap curveOptions() const { return m_curveOptions; }
    void setCurveOptions(const QVariantMap &options);

    // Appends the coordinate under item position (x, y), or `coordinate`,
    // unless it lies less than `minimumDistance` pixels from the last point.
    Q_INVOKABLE void appendAt(MapCanvas *map, double x, double y, double minimumDistance = 3.0);
    Q_INVOKABLE void appendCoordinate(MapCanvas *map, const QPointF &coordinate, double minimumDistance = 3.0);
    Q_INVOKABLE void moveAt(MapCanvas *map, int index, double x, double y);
    Q_INVOKABLE void moveCoordinate(int index, const QPointF &coordinate);
    // Inserts an [x, y] pair before `index` (count appends); the index, or -1.
    Q_INVOKABLE int insert(int index, const QVariantList &coordinate);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void clear();
    // Reorders the points so that drawing continues from `vertex`: a line
    // drawn on from its first point is reversed (with its weights and knots),
    // a polygon is opened at the edge after `vertex`.
    Q_INVOKABLE void continueFrom(const QString &type, int vertex);

signals:
    void changed();

private:
    void syncCurveOptions(int index, bool insertion);

    QList<QPointF> m_points;
    QVariantMap m_curveOptions;
};

} // namespace tessary::spatial
