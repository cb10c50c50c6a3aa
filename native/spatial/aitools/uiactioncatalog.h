#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The catalogue of interface operations the assistant may play through real
// input: 71 entries {"action", "title", "route", "control", "popup", "tab",
// "target", "key"} in a fixed order. Built once under a thread-safe one-time
// initialisation, then only read, from any thread.
namespace tessary::spatial {

const QVariantList &uiActionCatalog();

// A copy of the first entry whose "action" is `action`, or an empty map.
QVariantMap findUiAction(const QString &action);

// The answer of "spatial_list_ui_actions" for the call's arguments
// ("search", "offset", "limit"): {"ok", "items", "total", "offset",
// "nextOffset"}; items carry "action", "title", "acceptsId",
// "acceptsExpression" and "acceptsEnabled".
QVariantMap listUiActions(const QVariantMap &arguments);

// The argument schema of "spatial_ui_action", made anew from the catalogue.
QVariantMap uiActionSchema();

} // namespace tessary::spatial
