#pragma once

#include <QString>
#include <QVariantMap>

// Families of commands that the dispatcher treats alike, by name (and for the
// feature context menu by its action). All comparisons are case-sensitive.
// Stateless; safe on any thread.
namespace tessary::spatial {

// Copying or cutting into the session clipboard; "arguments" is the payload.
bool isClipboardCommand(const QString &name, const QVariantMap &arguments);

// Expanding and collapsing nodes of the layer tree.
bool isTreeStateCommand(const QString &name);

// Commands whose success never counts as a change of the document: saves,
// background jobs that are committed later by their own command, exports,
// cancels, the display threshold, clipboard and tree state.
bool isChangeCheckExempt(const QString &name, const QVariantMap &arguments);

} // namespace tessary::spatial
