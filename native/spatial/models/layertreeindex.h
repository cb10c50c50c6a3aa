#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

namespace tessary::spatial {

class SpatialDocument;

// What the layer tree rows are built from, read out of the document's node
// table once for as long as the table is unchanged: the root groups, their
// layers and, for the search, the names of drawn features, each name also in
// its case-folded form. Rebuilding the rows of 10,000 layers looked every
// node up in the table again, on every search keystroke; walking this list
// costs a fraction of that.
//
// The document names its table's content by a stamp that every write
// changes; the index is dropped whenever the stamp or the root group list
// moves. A group's layers and a layer's feature names are read on first use
// only, so a tree of collapsed groups costs one lookup a group, as before.
//
// The index also remembers which entries the last search showed. Names that
// hold a longer text also hold every text it extends, so a keystroke that
// extends the search only needs to match names the last search showed.
//
// GUI thread only, like its document.
class LayerTreeIndex
{
public:
    enum class LayerKind { Drawn, VectorSource, OtherSource };

    struct Layer
    {
        QString id;
        QString folded;
        bool expanded = false;
        LayerKind kind = LayerKind::Drawn;
        QStringList featureIds;
        // Case-folded feature names, parallel to featureIds once read (the
        // first ones while a read ahead is under way); a feature the table
        // lacks has a null name and never matches.
        QStringList featureNames;
        bool featureNamesRead = false;
        // Shown by the last search, and which of its features it showed.
        bool shown = false;
        QList<qsizetype> shownFeatures;
    };

    struct Group
    {
        QString id;
        QString folded;
        bool expanded = false;
        QList<Layer> layers;
        bool layersRead = false;
        bool shown = false;
        // The layers' folded names in one text, each ended by `separator`
        // at `layerEnds`: a search finds its matches in one pass over
        // memory that lies together, where looking into 10,000 names one by
        // one took most of a keystroke's matching.
        QString layerText;
        QList<qsizetype> layerEnds;
    };

    // Never part of a typed search; a term that holds it is matched name by
    // name.
    static constexpr QChar separator = QChar(0);

    // Case folding as a case-insensitive QString::contains compares,
    // character by character, so that matching folded texts exactly is the
    // same test.
    static QString fold(const QString &text);
    static bool matches(const QString &foldedName, const QString &foldedTerm)
    {
        return !foldedTerm.isEmpty() && foldedName.contains(foldedTerm);
    }

    // Follows the document: drops everything read when its nodes or root
    // groups changed. Answers whether the index was dropped.
    bool sync(const SpatialDocument *document);
    // The root groups in order; a group's layers are read by readLayers.
    QList<Group> &groups() { return groupList; }
    // Reads the group's layers, or a layer's feature names, when not read.
    void readLayers(Group &group);
    // Sets `hits` to one entry per layer of the (read) group, true where
    // the layer's folded name holds `foldedTerm`.
    static void matchLayerNames(const Group &group, const QString &foldedTerm, QList<bool> &hits);
    void readFeatureNames(Layer &layer);

    // Reads ahead what a search reads (every group's layers, the feature
    // names of every drawn layer) until `deadline`, so that the first
    // keystroke finds it read; answers whether some is left. Only unread
    // parts are read, so slices of it may run between other work.
    bool readAhead(const QDeadlineTimer &deadline);

    // The last search run over this index, and whether a search for
    // `foldedTerm` may match only among what it showed.
    void setLastSearch(const QString &foldedTerm, bool layersOnly);
    void clearLastSearch() { lastValid = false; }
    bool extendsLastSearch(const QString &foldedTerm, bool layersOnly) const
    {
        return lastValid && !lastTerm.isEmpty() && lastLayersOnly == layersOnly && foldedTerm.contains(lastTerm);
    }

private:
    const SpatialDocument *doc = nullptr;
    quint64 stamp = 0;
    QStringList roots;
    QList<Group> groupList;
    // Where readAhead goes on: the groups before it are read, and the
    // layers of that group before `readAheadLayer`.
    qsizetype readAheadGroup = 0;
    qsizetype readAheadLayer = 0;
    QString lastTerm;
    bool lastLayersOnly = false;
    bool lastValid = false;
};

} // namespace tessary::spatial
