#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// The interface interactions through which the assistant's confirmed changes
// can be carried out: one per distinct UI intent of the tool catalogue.
namespace tessary::spatial {

struct UiInteraction
{
    QString id;
    QString title;
    QString description;
};

// The 29 interactions in their fixed order, made anew on each call.
QList<UiInteraction> uiInteractionList();

// The action-catalogue entry of one interaction (fourteen keys).
QVariantMap uiInteractionEntry(const UiInteraction &interaction);

} // namespace tessary::spatial
