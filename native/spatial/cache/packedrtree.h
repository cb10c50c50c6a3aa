#pragma once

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
// nodes. Runs inside the writer's open transaction; throws SQLite's message,
// or "canceled" when `control` is cancelled.
void buildPackedRtree(sqlite3 *db, const SourceTaskControl *control);

} // namespace tessary::spatial
