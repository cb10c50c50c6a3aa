#pragma once

#include <QString>
#include <QVariantMap>

// How each command that changed the document meets the undo history, by its
// name and, for the feature context menu, its action. Stateless; any thread.
namespace tessary::spatial {

// Leaves the history as it is: looking, selecting, navigating, the move and
// source jobs before their commit, the project commands, undo and redo.
bool isHistoryNeutralCommand(const QString &name, const QVariantMap &arguments);

// Enters the history as an undoable entry: feature edits, renames, styles,
// labels, visibility and attribute values. Every other command that is not
// neutral clears the history.
bool isUndoableCommand(const QString &name, const QVariantMap &arguments);

// The Chinese label of an undoable command's entry, as the ribbon shows it
// behind the undo and redo buttons.
QString historyLabel(const QString &name, const QVariantMap &arguments);

} // namespace tessary::spatial
