#pragma once

#include <QtGlobal>
#include <vector>

class QString;
struct sqlite3;

namespace tessary::spatial {

class SourceTaskControl;

// Fills the empty R*Tree `bounds` of a kind file with every row of `features`
// that has points, by writing the tree's own node, rowid and parent tables
// directly as a packed tree (sort-tile-recursive: boxes sorted into vertical
// slices by x, each slice by y, nodes filled to capacity). SQLite's R*Tree
// reads such a tree like one it built itself, and building it costs one sort
// instead of one R*Tree insertion per row, which dominated large loads.
//
// Rows are streamed from an ordered query (SQLite sorts in temporary files),
// so memory stays bounded: one slice of boxes and the boxes of the inner
// nodes. A writer that kept the boxes of its rows (every row with points, in
// id order) hands them over as `rows` instead: the same tree is packed from
// them (a stable sort by the same key), the table is not read again, and
// `rows` is emptied. A row's box lies after its geometry, so each read of a
// box walked a large geometry's overflow pages. Runs inside the writer's
// open transaction; throws SQLite's message, or "canceled" when `control`
// is cancelled.
struct PackedRtreeRow
{
    qint64 id = 0;
    double minx = 0, maxx = 0, miny = 0, maxy = 0;
};
void buildPackedRtree(sqlite3 *db, const SourceTaskControl *control, std::vector<PackedRtreeRow> *rows = nullptr);

// The same packing into the empty R*Tree `table` of any file (a GeoPackage's
// "rtree_<table>_<column>"), from `rows` (required unless `table` is the
// kind file's "bounds"), which is emptied.
void packRtree(sqlite3 *db, const QString &table, const SourceTaskControl *control, std::vector<PackedRtreeRow> *rows);

// Copies a finished R*Tree of another file into the empty `bounds` of a new
// kind file by its node, rowid and parent tables, page for page the same tree.
// A rewrite that keeps every box (attribute writes, field changes) needs no
// new tree, and one insertion per row through the R*Tree cost more than the
// rows themselves. `fromTable` names the old tree ("bounds", or a project
// table's "<prefix>_bounds"; the caller has checked it). Returns false, with
// nothing written, when the two trees cannot share their nodes (other node
// size or other columns); the caller then fills the tree another way. Runs
// inside the writer's open transaction; throws SQLite's message, or
// "canceled" when `control` is cancelled.
bool copyRtreeTables(sqlite3 *from, const QString &fromTable, sqlite3 *to, const SourceTaskControl *control);

} // namespace tessary::spatial
