#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The shape of a UI input plan: the steps by which the assistant's UI-intent
// player fills an open editor dialog through real input on its named
// controls, then clicks the dialog's own submit button. A plan answers
// {"ok": true, ...producer keys} or exactly {"ok": false, "error": code}.
// Targeted steps are {"kind", "target", "value"} with the kinds "click" (no
// value), "fill" (the text the control must show), "choose" (an index into
// the control's model), "checked" (the wanted state), "clearValue" and
// "layout" (empty target). Pure helpers; any thread.
namespace tessary::spatial {

// The failure plan: exactly {"ok": false, "error": code}.
QVariantMap errorResult(const QString &code);

// {"kind": kind, "target": target, "value": value}; a click carries an
// invalid value.
QVariantMap uiInputStep(const QString &kind, const QString &target, const QVariant &value = QVariant());

} // namespace tessary::spatial
