#pragma once

class QThreadPool;

// The process-wide pools of the editing jobs, each of one thread, created on
// first use and never deleted: a job of a document or snapper that is
// already gone may still end on it while the process shuts down.
namespace tessary::spatial {

// Moves of features; used for nothing else.
QThreadPool *translationThreadPool();
// The snappers' candidate jobs, shared by all snappers.
QThreadPool *snapCandidateThreadPool();

} // namespace tessary::spatial
