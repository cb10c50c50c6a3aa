#pragma once

// An SQLite VFS for reading cache files that streams long sequential reads.
//
// Connections keep the page cache small and do not memory-map files, so a
// scan over a large cache (a condition over every row, a distinct-values
// list, a rewrite) would otherwise cost one read system call per 4 KiB page.
// This VFS wraps the default one: the main database file of a read-only
// connection, once it is read front to back, is read ahead in windows of up
// to 128 KiB held by the connection; other reads, other files and every
// other operation go straight to the default VFS. What was read ahead is
// dropped whenever the connection's lock on the file changes, so each read
// transaction reads the file as it is.
namespace tessary::spatial {

// Registers the VFS with SQLite on first use (thread-safe, not as the
// default) and answers its name; null when it could not be registered, in
// which case callers use the default VFS.
const char *sqliteReadAheadVfs();

} // namespace tessary::spatial
