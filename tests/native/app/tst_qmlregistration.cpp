// The native QML types the program registers, compared with the fixed table
// of URIs, names, kinds and classes, module by module and in registration
// order. A row counts once its class exists in the native code: a class that
// is written but not registered, registered under another name or URI, of
// the wrong kind, or registered out of order fails here as soon as it lands.

#include "app/qmltypes.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

namespace {

enum class Kind { Creatable, CreatableItem, Singleton };

struct Registration
{
    const char *uri;
    const char *name;
    Kind kind;
    // The class with its namespace, as its meta-object names it.
    const char *className;
};

// The registrations in the order start-up performs them.
const Registration kRegistrations[] = {
    { "Tessary.Workspace", "WindowDragTracker", Kind::Creatable, "TabDragController" },
    { "Tessary.Workspace", "WindowPlacement", Kind::Singleton, "tessary::workspace::WindowPlacement" },
    { "Tessary.Ui", "ScreenColorPicker", Kind::Creatable, "tessary::ui::ScreenColorPicker" },
    { "Tessary.Ui", "FileDropInfo", Kind::Singleton, "tessary::ui::FileDropInfo" },
    { "Tessary.Features", "BuildFeatures", Kind::Singleton, "tessary::ui::BuildFeatures" },
    { "Tessary.Maps", "MapCanvas", Kind::CreatableItem, "MapCanvas" },
    { "Tessary.Spatial", "SpatialAiToolHost", Kind::Creatable, "tessary::spatial::SpatialAiToolHost" },
    { "Tessary.Spatial", "NativeSpatialDocument", Kind::Creatable, "tessary::spatial::SpatialDocument" },
    { "Tessary.Spatial", "VectorScene", Kind::CreatableItem, "tessary::spatial::VectorScene" },
    { "Tessary.Spatial", "SourceTileScene", Kind::CreatableItem, "tessary::spatial::SourceTileScene" },
    { "Tessary.Spatial", "SpatialRowsModel", Kind::Creatable, "tessary::spatial::SpatialRowsModel" },
    { "Tessary.Spatial", "SpatialAttributePageModel", Kind::Creatable, "tessary::spatial::SpatialAttributePageModel" },
    { "Tessary.Spatial", "SpatialAttributeRowIdentity", Kind::Creatable,
        "tessary::spatial::SpatialAttributeRowIdentity" },
    { "Tessary.Spatial", "SpatialTemplateEditor", Kind::Creatable, "tessary::spatial::SpatialTemplateEditor" },
    { "Tessary.Spatial", "SpatialTemplateReplacement", Kind::Creatable,
        "tessary::spatial::SpatialTemplateReplacement" },
    { "Tessary.Spatial", "SpatialPasteEditor", Kind::Creatable, "tessary::spatial::SpatialPasteEditor" },
    { "Tessary.Spatial", "SpatialLayerEditor", Kind::Creatable, "tessary::spatial::SpatialLayerEditor" },
    { "Tessary.Spatial", "SpatialUiInput", Kind::Creatable, "tessary::spatial::SpatialUiInput" },
    { "Tessary.Spatial", "SpatialBusinessRecordEditor", Kind::Creatable,
        "tessary::spatial::SpatialBusinessRecordEditor" },
    { "Tessary.Spatial", "SpatialBusinessViewModel", Kind::Creatable, "tessary::spatial::SpatialBusinessViewModel" },
    { "Tessary.Spatial", "SpatialOverviewModel", Kind::Creatable, "tessary::spatial::SpatialOverviewModel" },
    { "Tessary.Spatial", "HeldRowsModel", Kind::Creatable, "tessary::spatial::HeldRowsModel" },
    { "Tessary.Spatial", "HeldTableModel", Kind::Creatable, "tessary::spatial::HeldTableModel" },
    { "Tessary.Spatial", "SpatialLabelEditor", Kind::Creatable, "tessary::spatial::SpatialLabelEditor" },
    { "Tessary.Spatial", "SpatialSymbolEditor", Kind::Creatable, "tessary::spatial::SpatialSymbolEditor" },
    { "Tessary.Spatial", "SpatialSymbolPreview", Kind::CreatableItem, "tessary::spatial::SpatialSymbolPreview" },
    { "Tessary.Spatial", "DrawingSession", Kind::Creatable, "tessary::spatial::DrawingSession" },
    { "Tessary.Spatial", "DrawingSnapper", Kind::Creatable, "tessary::spatial::DrawingSnapper" },
    { "Tessary.Spatial", "QuickTemplateCards", Kind::Creatable, "tessary::spatial::QuickTemplateCards" },
    { "Tessary.Files", "FileWorkspace", Kind::Creatable, "tessary::files::FileWorkspace" },
    { "Tessary.AI", "AiAssistant", Kind::Creatable, "tessary::ai::AiAssistant" },
    { "Tessary.AI", "AiMessageFeed", Kind::Creatable, "tessary::ai::AiMessageFeed" },
    { "Tessary.AI", "AiMarkdown", Kind::Singleton, "tessary::ai::AiMarkdown" },
};

QString shortName(const char *className)
{
    const QString name = QString::fromLatin1(className);
    return name.mid(name.lastIndexOf(u':') + 1);
}

// The classes defined (not just declared) in the headers of the native
// code, read from the source tree beside the test data.
QSet<QString> definedClasses()
{
    static const QRegularExpression definition(
        QStringLiteral(R"(\bclass\s+(?:[A-Z_]+_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{]*)?\{)"));
    QSet<QString> classes;
    const QString root = QDir(tessary::test::testDataDir()).absoluteFilePath(QStringLiteral("../../native"));
    QDirIterator it(root, { QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = definition.globalMatch(text); match.hasNext();)
            classes.insert(match.next().captured(1));
    }
    return classes;
}

} // namespace

class TestQmlRegistration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tessary::app::registerQmlTypes();
        m_classes = definedClasses();
        // The reading itself must work, or every row would count as absent.
        QVERIFY2(m_classes.contains(QStringLiteral("SpatialDocument")), "the native headers were not found");
    }

    void registrationsFollowTheTable()
    {
        int previousId = -1;
        int checked = 0;
        for (const Registration &row : kRegistrations) {
            const int id = qmlTypeId(row.uri, 1, 0, row.name);
            const QString cls = shortName(row.className);
            // Every type of the table has its class: a class that went missing
            // from the headers is a fault, not a row to pass over.
            QVERIFY2(m_classes.contains(cls),
                qPrintable(QStringLiteral("%1 %2: no class %3 in the native headers")
                        .arg(QLatin1String(row.uri), QLatin1String(row.name), cls)));
            QVERIFY2(id >= 0,
                qPrintable(QStringLiteral("%1 exists but %2 %3 1.0 is not registered")
                        .arg(cls, QLatin1String(row.uri), QLatin1String(row.name))));
            // Type ids grow with each registration, so the table's order is
            // the order of the ids.
            QVERIFY2(id > previousId,
                qPrintable(QStringLiteral("%1 %2 is registered out of order")
                        .arg(QLatin1String(row.uri), QLatin1String(row.name))));
            previousId = id;
            ++checked;
        }
        QVERIFY(checked >= 7);
    }

    void kindsAndClasses_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRegistrations)); ++i)
            QTest::newRow(kRegistrations[i].name) << i;
    }
    void kindsAndClasses()
    {
        QFETCH(int, row);
        const Registration &entry = kRegistrations[row];
        QVERIFY2(m_classes.contains(shortName(entry.className)), "no such class in the native headers");
        QQmlEngine engine;
        QObject *object = nullptr;
        std::unique_ptr<QObject> created;
        const int id = qmlTypeId(entry.uri, 1, 0, entry.name);
        QVERIFY(id >= 0);
        if (entry.kind == Kind::Singleton) {
            object = engine.singletonInstance<QObject *>(id);
            QVERIFY2(object, "not a singleton");
            // One object per engine.
            QCOMPARE(engine.singletonInstance<QObject *>(id), object);
        } else {
            QQmlComponent component(&engine);
            component.setData(QStringLiteral("import %1 1.0\n%2 {}\n")
                                  .arg(QLatin1String(entry.uri), QLatin1String(entry.name))
                                  .toUtf8(),
                QUrl());
            created.reset(component.create());
            QVERIFY2(created, qPrintable(component.errorString()));
            object = created.get();
            QVERIFY(!engine.singletonInstance<QObject *>(id));
            QCOMPARE(qobject_cast<QQuickItem *>(object) != nullptr, entry.kind == Kind::CreatableItem);
        }
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), QString::fromLatin1(entry.className));
    }

    void noOtherNames()
    {
        // The document's QML name is its own; SpatialDocument is the Tessary
        // module's component, not a native type.
        QCOMPARE(qmlTypeId("Tessary.Spatial", 1, 0, "SpatialDocument"), -1);
        QCOMPARE(qmlTypeId("Tessary.Workspace", 1, 0, "TabDragController"), -1);
    }

private:
    QSet<QString> m_classes;
};

QTEST_MAIN(TestQmlRegistration)
#include "tst_qmlregistration.moc"
