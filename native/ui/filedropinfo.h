#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

namespace tessary::ui {

// Checks what the user dropped onto a page from the file manager and describes
// it so that QML can route the drop without touching the file system: exactly
// one existing local file or folder is accepted. Stateless; GUI thread. Every
// refusal is an answer with a Chinese "error" text, never an exception.
class FileDropInfo : public QObject
{
    Q_OBJECT
public:
    explicit FileDropInfo(QObject *parent = nullptr);

    // Accepted: {"path", "suffix", "name", "directory"} (suffix and name in
    // lower case); refused: {"error"} alone.
    Q_INVOKABLE QVariantMap inspect(const QList<QUrl> &urls) const;

    // Registers the singleton FileDropInfo of Tessary.Ui 1.0.
    static void registerQmlTypes();
};

} // namespace tessary::ui
