#pragma once

#include "spatial/document/spatialdocument.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace tessary::spatial {

// The object behind the paste dialog: keeps the chosen target layer, the
// field mapping rows and the two options, previews the paste after every
// change, pages through the layers that can take the clipboard and finally
// runs "spatial.selection.paste" at the revision the dialog was opened on.
// Everything the dialog shows is the one map `state`: the preview's keys plus
// "page", "layerId", "preserveStyle", "includeBusiness", "canApply" and
// "errorText". Any change of the document or its clipboard after `begin`
// makes the editor stale ("canApply" false). Works only on its document's
// thread; other calls are ignored.
class SpatialPasteEditor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariantMap state READ state NOTIFY changed)

public:
    explicit SpatialPasteEditor(QObject *parent = nullptr);

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    QVariantMap state() const;

    Q_INVOKABLE void begin(const QString &layerId, qlonglong revision);
    Q_INVOKABLE void begin(const QString &layerId) { begin(layerId, -1); }
    Q_INVOKABLE void query(const QString &search, int offset);
    Q_INVOKABLE void query(const QString &search) { query(search, 0); }
    Q_INVOKABLE void choose(const QString &layerId);
    Q_INVOKABLE void setMapping(int row, const QString &target);
    Q_INVOKABLE void setOption(const QString &name, bool value);
    Q_INVOKABLE bool apply();

signals:
    void documentChanged();
    void changed();

private:
    bool ready() const;
    bool stale() const;
    QVariantMap pasteArguments() const;
    void rebuildMappings();

    QPointer<SpatialDocument> m_document;
    QString m_layerId;
    QString m_lastError;
    QVariantMap m_preview;
    QVariantMap m_page;
    QVariantList m_mappings;
    qint64 m_revision = -1;
    quint64 m_clipboardRevision = 0;
    bool m_preserveStyle = true;
    bool m_includeBusiness = true;
};

// The Chinese sentence the paste dialog shows for a paste error code; empty
// for an empty code.
QString pasteErrorText(const QString &code);

} // namespace tessary::spatial
