#pragma once

#include "spatial/core/sourcegeometry.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

struct sqlite3_stmt;

namespace tessary::spatial {

class SourceTaskControl;
class SpatialSource;

// One row of a walk, as the visitor receives it.
struct WalkRow
{
    qint64 id = 0;
    // The cells or the row map the visitor receives.
    QVariantMap values;
    // In degrees.
    SourceGeometry geometry;
    // The stored geometry could not be read: the walk fails when it reaches
    // this row, after the rows before it.
    bool invalid = false;
};

// The whole of a walk over a cache file's rows in id order with their shapes
// (an export, say), read ahead on helper threads. Reading a row, decoding its
// shape and converting every vertex from the cache's world coordinates into
// degrees is more than half of an export's time on polygon layers; the
// helpers do it in ranges of ids, each on a connection of its own, while the
// calling thread hands the rows, in id order, to `deliver`. `helpers` of
// them (from orderedWalkHelpers) keep at most a few megabytes of rows ahead
// of the caller; a range no helper has taken when the caller reaches it, the
// caller reads itself.
//
// `sql` selects the rows of one range: it binds ?4 and ?5 to the range's
// first and last id and orders by id. `read` fills a row from the statement
// on a helper thread (it must only read the statement and shared constant
// data); `deliver` runs on the calling thread.
//
// A failure in a range (a canceled job, a broken file) is thrown on the
// calling thread when the walk reaches that range; a throw from `deliver`
// stops the helpers, which are always joined before the function returns.
void walkRowsInOrder(const SpatialSource &source, const std::shared_ptr<SourceTaskControl> &control, int helpers,
    qint64 first, qint64 last, const QString &sql,
    const std::function<void(sqlite3_stmt *statement, WalkRow &row)> &read,
    const std::function<void(WalkRow &row)> &deliver);

// How many helpers a walk over a table of this many rows starts now; 0 when
// they do not pay, and the caller then walks the rows with one statement on
// its own connection: reading the ranges on the calling thread instead costs
// a connection and a statement run per range for nothing.
int orderedWalkHelpers(qint64 rows);

// Fixes the number of helper threads a walk worth them starts (tests make
// sure every road is taken, the export benchmark compares them); -1 goes back
// to the automatic choice.
void setOrderedWalkHelpers(int count);

} // namespace tessary::spatial
