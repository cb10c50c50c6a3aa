#pragma once

#include "spatial/models/variantrowsmodel.h"

#include <QString>

namespace tessary::spatial {

// The cards of one grid of the quick draw panel: a list model whose rows
// only grow. The first `count` rows hold the templates shown, one map each
// (`modelData`); the rows past them keep the templates they last held, and
// their cards are hidden and nameless. A new
// list of templates is written over the rows in place, so a card whose
// template stays where it was is not told anything, and a card is made only
// when the grid must show more templates than ever before: giving a
// Repeater a new count makes every card anew (a page of 60 cost about
// 50 ms), and rebinding the cards of an unchanged page set off script
// garbage collection at every keystroke. GUI thread only.
class QuickTemplateSlots : public VariantRowsModel
{
    Q_OBJECT
    Q_PROPERTY(QString categoryId READ categoryId CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    explicit QuickTemplateSlots(QString categoryId = {}, QObject *parent = nullptr);

    QString categoryId() const { return id; }
    QString name() const { return categoryName; }
    void setName(const QString &name);
    int count() const { return shown; }
    // The templates shown, in order.
    QVariantList entries() const { return rows.mid(0, shown); }

    Q_INVOKABLE void setEntries(const QVariantList &entries);

signals:
    void nameChanged();
    void countChanged();
    void entriesChanged();

private:
    QString id;
    QString categoryName;
    int shown = 0;
};

} // namespace tessary::spatial
