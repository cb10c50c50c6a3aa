#pragma once

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

// For the benchmarks that show the program's QML in windows of their own:
// the program's start-up steps, then a window described by `qml` made in
// `engine` and shown. Answers the window, or null with the component's
// errors on standard error. Needs the Tessary QML plugin imported.
namespace tessary::bench {

inline std::unique_ptr<QObject> startProgramScene(QQmlEngine &engine, const char *qml, const QString &url)
{
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
    engine.rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(url));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    spin([&] { return window->isExposed(); }, 5000);
    return root;
}

} // namespace tessary::bench
