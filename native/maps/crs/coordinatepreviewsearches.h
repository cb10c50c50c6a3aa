#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

namespace tessary::spatial {

// Keeps the searches of PROJ's operations off the thread that shows the
// coordinate settings. A click on a system whose operation from longitude/
// latitude no search has chosen yet would wait 20-90 ms for that search
// (see createCoordinateOperation); ready() says whether the map preview of a
// system can be computed at once and, when it cannot, starts the search on
// a thread of its own and emits prepared() on this object's thread once it
// has ended. The latest request runs first, so that the system the user
// clicked last is not kept waiting behind the ones clicked before it.
//
// Lives on one thread. The destructor drops the searches not started and
// waits for the running ones (one search at most per thread, 90 ms at most).
class CoordinatePreviewSearches : public QObject
{
    Q_OBJECT

public:
    explicit CoordinatePreviewSearches(QObject *parent = nullptr);
    ~CoordinatePreviewSearches() override;

    // Whether the operation from EPSG:4326 to `target` under `allowApproximate`
    // needs no search any more: true once chosen, or once a search of ours
    // ended without storing a choice (a context PROJ could not make), so that
    // the caller meets the failure at once. Otherwise starts the search (once
    // per pair while it runs) and answers false.
    bool ready(const QString &target, bool allowApproximate);

signals:
    void prepared();

private:
    QThreadPool m_pool;
    // Pairs searched here: false while the search runs, true once it has
    // ended without a stored choice.
    QHash<QString, bool> m_searches;
    int m_priority = 0;
};

} // namespace tessary::spatial
