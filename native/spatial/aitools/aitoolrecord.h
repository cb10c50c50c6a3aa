#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// One entry of the AI tool catalogue: what the assistant may call, under
// which action, how risky it is and whether it only reads or only changes the
// view. A plain value; the catalogue hands out copies.
struct AiToolRecord
{
    QString name;
    QString actionId;
    QString title;
    QString description;
    // An object schema, or empty for a tool whose arguments are those of its
    // document command.
    QVariantMap inputSchema;
    QString uiIntent;
    // "read_only", "view_only", "standard" or "destructive".
    QString policy;
    bool readOnly = false;
    bool viewOnly = false;

    bool isValid() const { return !name.isEmpty(); }

    // The definition that describes the tool to the assistant and the model:
    // "name", "actionId", "title", "description", "parameters" (the given
    // map when it has a key, else the record's schema), "readOnly",
    // "viewOnly", "execution", "risk", and where they apply "uiIntent" and
    // "executionPolicy".
    QVariantMap toolDefinition(const QVariantMap &parameters = {}) const;
};

} // namespace tessary::spatial
