/*
 * Makes the build's fixed switches readable from QML, through a singleton that each engine creates
 * on first use.
 */
#include "ui/buildfeatures.h"

#include <QQmlEngine>

namespace tessary::ui {

BuildFeatures::BuildFeatures(QObject *parent)
    : QObject(parent)
{
}

void BuildFeatures::registerQmlTypes()
{
    qmlRegisterSingletonType<BuildFeatures>("Tessary.Features", 1, 0, "BuildFeatures",
                                            [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                // The engine takes ownership and deletes it, so no
                                                // parent is set.
                                                return new BuildFeatures;
                                            });
}

} // namespace tessary::ui
