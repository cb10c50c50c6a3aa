#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/models/variantrowsmodel.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

namespace tessary::spatial {

// The selected node of the document as labelled rows under section headings:
// name and identity, attributes, spatial information, a data summary and the
// linked business tables. The compact form keeps what a feature shows on the
// big screen. Rebuilt on every tree or selection change and written over
// the old rows in place (VariantRowsModel): a rebuild that yields the same
// rows leaves the views alone, and another feature's rows reuse the
// delegates in sight. GUI thread only.
class SpatialOverviewModel : public VariantRowsModel
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QString featureId READ featureId NOTIFY changed)
    Q_PROPERTY(QString layerId READ layerId NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)

public:
    static constexpr int MaxAttributes = 256;
    static constexpr int MaxTables = 32;

    // What one row says, before it becomes the map a view reads.
    struct RowText
    {
        bool section = false;
        QString label;
        QString value;
        QString tableId;
        bool operator==(const RowText &other) const = default;
    };

    explicit SpatialOverviewModel(QObject *parent = nullptr);

    SpatialDocument *document() const { return documentRef.data(); }
    void setDocument(SpatialDocument *document);
    QString featureId() const { return featureIdValue; }
    QString layerId() const { return layerIdValue; }
    bool hasSelection() const { return !rows.isEmpty(); }
    bool compact() const { return compactForm; }
    void setCompact(bool compact);

signals:
    void changed();

private:
    void buildSections();

    QPointer<SpatialDocument> documentRef;
    QString featureIdValue;
    QString layerIdValue;
    bool compactForm = false;
    // The last rows that were not empty, as texts and as maps.
    QList<RowText> lastTexts;
    QVariantList lastMaps;
};

} // namespace tessary::spatial
