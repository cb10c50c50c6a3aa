/*
 * Drives the started program through a chain of numbered stages and compares what it showed with
 * what the GDAL command line tools say about the same data. The expected values are read first,
 * from a GeoPackage made for this run. A callback is then called again and again with the window
 * and the elapsed time; it looks at the current stage, returns false while the program isn't
 * ready, and otherwise sends the next input and moves on. What the stages observe is kept in local
 * variables of the test. Those are compared after the program has ended.
 */
#include "app/startup.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "localprogramrun.h"
#include "xinput.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin has to be referenced by name, or the linker may drop it and its
// types can't be found when the QML is loaded.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::TempFolder;

// The attribute table of the real program on an X server, driven by real
// pointer and key events (xdotool): the countries' table in edit mode, a
// search for China, a double click on its population, typed digits and
// Enter save the value; Ctrl+Z brings back what ogrinfo reads; the search
// match and the selected row are drawn in their colours; the sort by name
// descending and its last page equal ogrinfo's; a condition with an error
// shows where it stands, a valid one filters the table as ogrinfo counts;
// torn off into its own window, an edit there is undone by Ctrl+Z there.
class TestProgramAttributeTable : public QObject
{
    Q_OBJECT

private slots:
    // One slot holds the whole run because the steps build on each other: the count under the
    // condition, for example, is right after the first edit has been undone, and the floating
    // window uses the row id found by the search.
    void editSearchUndo();
};

namespace {

// The data comes with Python's geopandas package and has to be installed at this path. If it is
// missing, ogr2ogr ends with an error and the first comparison stops the test.
const QString kNaturalEarth
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp");

// Waits up to 60 seconds and returns standard output alone. A tool that can't be started gives an
// empty string, and the exit code isn't passed on, so callers judge by the text they get.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// xdotool started without waiting: the program keeps running its event loop
// between the steps, which are polled.
void xdoLater(const QStringList &arguments)
{
    // Two such calls run side by side as separate processes. A stage that clicks and then types
    // therefore begins its key list with xdotool's own sleep, so that the click has landed before
    // the first key.
    QProcess::startDetached(QStringLiteral("xdotool"), arguments);
}

// Takes screen coordinates. Move and click are chained in one xdotool command, so the pointer has
// arrived before the button goes down; a repeat of 2 with 80 ms between the clicks is seen as a
// double click.
void clickAt(const QPoint &global, int repeat = 1)
{
    xdoLater({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"),
        QStringLiteral("80"), QStringLiteral("1") });
}

// The item must not be null and should already be laid out: with a width and height of 0 this
// gives its top left corner, not its middle.
QPoint centreOf(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Counts the pixels of the area that sameColour takes for the wanted colour. The area is first cut
// to the image, so no pixel outside is read; if nothing is left, bottom lies above top, the loops
// don't run and the result is 0. The bounds of a QRect are inclusive, hence the <=.
int countColour(const QImage &image, const QRect &area, QRgb wanted)
{
    int count = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            count += tessary::test::sameColour(image.pixel(x, y), wanted, 8) ? 1 : 0;
    }
    return count;
}

} // namespace

void TestProgramAttributeTable::editSearchUndo()
{
    // The edits go to a copy in this folder, so the installed shapefile keeps its values for the
    // next run.
    TempFolder data;
    const QString countries = data.filePath(QStringLiteral("countries.gpkg"));
    // The layer name given here, countries, is the table name in the SQL queries below. Antarctica
    // is left out at this point, so the program and ogrinfo both work on the same reduced set of
    // rows.
    QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                 { QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-nln"), QStringLiteral("countries"),
                     QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'"), countries, kNaturalEarth }),
        0);
    // Read before the program opens the file, since the test later changes this very value and
    // needs the original to judge the undo.
    const QString chinaLine = runTool(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-sql"),
            QStringLiteral("SELECT pop_est FROM countries WHERE name = 'China'"), countries });
    // Takes what follows the first equals sign, which works because one field of one row is
    // printed: "pop_est (Real) = 1000.0" would give 1000. Text that is no number gives 0, and the
    // check below then prints the tool's raw output.
    const qint64 oracle = chinaLine.section(QLatin1Char('='), 1).trimmed().toDouble();
    QVERIFY2(oracle > 0, qPrintable(chinaLine));
    // The last page of 100 by name descending, and the count of a condition.
    const auto names = [&](const QString &sql) {
        // Runs a query that selects name and returns the names in the order printed. Lines without
        // the field's prefix, such as headings, are passed over. The prefix "name (String) = " is
        // 16 characters long, so "name (String) = Peru" leaves "Peru".
        QStringList list;
        const QStringList lines = runTool(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-sql"), sql, countries })
                                      .split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.trimmed().startsWith(QStringLiteral("name (String) = ")))
                list.append(line.trimmed().mid(16));
        }
        return list;
    };
    // Skipping 100 rows and taking up to 100 gives rows 101 to 200, which is the table's second
    // page at 100 rows a page. It is the last page as long as the layer has no more than 200 rows.
    const QStringList lastPage = names(QStringLiteral("SELECT name FROM countries ORDER BY name DESC LIMIT 100 OFFSET 100"));
    const int populous = names(QStringLiteral("SELECT name FROM countries WHERE pop_est > 200000000")).size();
    // Without this, an empty list or a count of 0 from a failed query could agree with a table
    // that shows nothing.
    QVERIFY(!lastPage.isEmpty() && populous > 0);

    tessary::test::LocalProgramRun run(0xFF3C8C50);
    QVERIFY(run.listening());

    // The stage selects the case in the callback; stageStart is the elapsed time at which that
    // stage began and is the base of its time limit.
    int stage = 0;
    qint64 stageStart = 0;
    // Filled in by the stages and compared after the run. QVERIFY and QCOMPARE leave the enclosing
    // function with a plain return, which a callback returning bool can't use, so a stage reports
    // trouble through failure instead.
    QString failure, layerId, chinaId, saved, undone, conditionError, floatingSaved, floatingUndone;
    QStringList shownLastPage;
    // No count can be -1, so a run that ends before the condition was applied can't pass the
    // comparison by chance.
    int conditionFiltered = -1;
    int highlight = 0, selectedRow = 0;
    // Both pointers belong to the program and are merely borrowed. They are set in stages 0 and 1,
    // and the helpers below use them unchecked, so cellValue and settled may be called from stage
    // 2 on. After the run they aren't touched; the results are copies.
    SpatialDocument *document = nullptr;
    QQuickItem *table = nullptr;
    // Restarts the time limit along with the step. The stages return false right after calling it,
    // so the next one is first looked at in a later call, when the program has had time to handle
    // the input.
    auto next = [&](qint64 elapsed) {
        ++stage;
        stageStart = elapsed;
    };
    // Reads China's cell from the table's current result, not from the drawn text. It needs
    // chinaId from stage 4, and returns an empty string if the row isn't in that result.
    auto cellValue = [&](const QString &key) {
        const QVariantList items = table->property("result").toMap().value(QStringLiteral("items")).toList();
        for (const QVariant &item : items) {
            const QVariantMap row = item.toMap();
            if (row.value(QStringLiteral("id")).toString() == chinaId)
                return row.value(QStringLiteral("cells")).toMap().value(key).toString();
        }
        return QString();
    };
    // True when the table has no request under way, no refresh waiting, and a good result of the
    // document's present revision. After an edit takes the document from revision 7 to 8, a result
    // still marked 7 is refused, so old values aren't read as new ones.
    auto settled = [&] {
        const QVariantMap result = table->property("result").toMap();
        return table->property("sourceRequest").toString().isEmpty() && !table->property("sourceRefreshPending").toBool()
            && result.value(QStringLiteral("ok")).toBool()
            && result.value(QStringLiteral("revision")).toULongLong() == document->revision();
    };
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            // A stage may set failure and still return false, as stage 0 does; the run then ends
            // here on the next call.
            if (!failure.isEmpty())
                return true;
            // The limit is per stage: one begun at 12000 fails at the first call after 42000. The
            // message gathers the state that tells a lost click from a lost focus. The table may
            // still be null here, hence the checks, with -1 as the count when there is no table.
            // In the second part arg fills the lowest marker first, so the table's window is
            // passed last though it stands second in the text.
            if (elapsed - stageStart > 30000) {
                QQuickItem *input = table ? tessary::test::findItem(table, QStringLiteral("attributeSearchInput")) : nullptr;
                failure = QStringLiteral("stage %1 timed out; search text \"%2\", notice \"%3\", filtered %4, request \"%5\"")
                              .arg(stage)
                              .arg(input ? input->property("text").toString() : QString())
                              .arg(table ? table->property("notice").toString() : QString())
                              .arg(table ? table->property("result").toMap().value(QStringLiteral("filtered")).toInt() : -1)
                              .arg(table ? table->property("sourceRequest").toString() : QString())
                          + QStringLiteral("; active %1 (table's window %4), focus %2, undo %3")
                                .arg(window->isActive())
                                .arg(window->activeFocusItem() ? QString::fromUtf8(window->activeFocusItem()->metaObject()->className())
                                        + QLatin1Char(' ') + window->activeFocusItem()->objectName() : QStringLiteral("none"))
                                .arg(document ? document->editState().value(QStringLiteral("undo")).toBool() : false)
                                .arg(table && table->window() ? table->window()->isActive() : false);
                return true;
            }
            // Looked up anew in each call, as the page doesn't exist until the interface has been
            // loaded; the wait counts towards the stage's limit.
            QQuickItem *page = tessary::test::spatialMapPage(window);
            if (!page)
                return false;
            switch (stage) {
            case 0: {
                document = qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>());
                // The load waits for the startup project, so the layer is added to a project that
                // is ready.
                if (!document || !tessary::test::startupProjectReady(document))
                    return false;
                const QVariantMap answer
                    = document->executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), countries } });
                if (!answer.value(QStringLiteral("ok")).toBool())
                    failure = answer.value(QStringLiteral("error")).toString();
                next(elapsed);
                return false;
            }
            case 1: {
                // The load command starts a job that goes on after the command has returned, so
                // the layer's id is read once the job is no longer busy.
                const QVariantMap job = document->sourceJob();
                if (job.value(QStringLiteral("busy")).toBool())
                    return false;
                // value(0) of an empty list is an empty variant, so a load that brought no layer
                // ends in the failure below and not in an access out of range.
                layerId = job.value(QStringLiteral("layerIds")).toList().value(0).toString();
                table = tessary::test::findItem(page, QStringLiteral("spatialAttributeTable"));
                if (!table || layerId.isEmpty()) {
                    failure = QStringLiteral("no attribute table or no loaded layer");
                    return true;
                }
                QObject *viewState = page->property("viewState").value<QObject *>();
                // Functions written in QML take their untyped parameters as QVariant, so the
                // arguments have to be passed as that type for invokeMethod to find them. The
                // layer is chosen first, then the table is switched on; stage 2 waits until it is
                // visible.
                QMetaObject::invokeMethod(table, "viewLayer", Q_ARG(QVariant, layerId));
                QMetaObject::invokeMethod(viewState, "setOption", Q_ARG(QVariant, QStringLiteral("attributeTable")),
                    Q_ARG(QVariant, true));
                next(elapsed);
                return false;
            }
            case 2:
                // 编辑属性 by the toolbar button.
                if (!table->isVisible() || !settled())
                    return false;
                clickAt(centreOf(tessary::test::findItem(table, QStringLiteral("attributeAction-edit"))));
                next(elapsed);
                return false;
            case 3: {
                // Waits until the click on the edit button has taken effect, since the double
                // click in stage 4 is meant to open an editor.
                if (!table->property("editingEnabled").toBool())
                    return false;
                QQuickItem *input = tessary::test::findItem(table, QStringLiteral("attributeSearchInput"));
                clickAt(centreOf(input));
                // xdotool's "type" would take every later argument as text.
                xdoLater({ QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("key"), QStringLiteral("--delay"),
                    QStringLiteral("40"), QStringLiteral("C"), QStringLiteral("h"), QStringLiteral("i"), QStringLiteral("n"),
                    QStringLiteral("a"), QStringLiteral("Return") });
                next(elapsed);
                return false;
            }
            case 4: {
                const QVariantMap result = table->property("result").toMap();
                // Being settled isn't enough: the result from before the search is settled too
                // while the keys are still on their way. The options that belong to the result
                // have to name China before its rows count.
                if (!settled() || result.value(QStringLiteral("filtered")).toInt() < 1
                    || table->property("resultQueryOptions").toMap().value(QStringLiteral("search")) != QStringLiteral("China"))
                    return false;
                // The search can bring other rows as well, so the name has to match exactly. The
                // id is kept because later stages find the row and its cells by object names made
                // from it.
                const QVariantList items = result.value(QStringLiteral("items")).toList();
                for (const QVariant &item : items) {
                    const QVariantMap row = item.toMap();
                    if (row.value(QStringLiteral("cells")).toMap().value(QStringLiteral("attr:name")).toString()
                        == QStringLiteral("China"))
                        chinaId = row.value(QStringLiteral("id")).toString();
                }
                if (chinaId.isEmpty()) {
                    failure = QStringLiteral("China is not among the search's rows");
                    return true;
                }
                // With the id 7 the name would be "attributeCell-7-attr:pop_est". The row can be
                // in the result before its item has been created, so a missing cell means another
                // try, not a failure.
                QQuickItem *cell = tessary::test::findItem(table, QStringLiteral("attributeCell-%1-attr:pop_est").arg(chinaId));
                if (!cell)
                    return false;
                // The match of the search is drawn in the highlight colour.
                QQuickItem *name = tessary::test::findItem(table, QStringLiteral("attributeCell-%1-attr:name").arg(chinaId));
                const QImage shot = tessary::test::grabWindowShot(window);
                // The cell's rectangle in the scene is used directly as a pixel area of the shot,
                // which holds when the window is drawn at one pixel per unit.
                highlight = countColour(shot, name->mapRectToScene(name->boundingRect()).toAlignedRect(), 0xFFFFE49A);
                // The rows may come before the frame that draws them; a
                // missing highlight ends in the stage's time limit.
                if (highlight <= 10)
                    return false;
                clickAt(centreOf(cell), 2);
                next(elapsed);
                return false;
            }
            case 5:
                // Keys sent before the editor is open would go to whatever has the focus. Ctrl+A
                // then selects the old number, so the digits replace it and the cell becomes 123
                // instead of a longer number.
                if (!table->property("editingCell").value<QObject *>())
                    return false;
                xdoLater({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ctrl+a"),
                    QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("Return") });
                next(elapsed);
                return false;
            case 6:
                // The notice is the program's Chinese text for "saved", so the test needs the
                // program to run in that language. The settled check adds that the value read next
                // comes from the revision after the save.
                if (table->property("notice").toString() != QStringLiteral("已保存") || !settled())
                    return false;
                saved = cellValue(QStringLiteral("attr:pop_est"));
                // Ctrl+Z undoes it; the focus is on the page, not in an editor.
                clickAt(centreOf(tessary::test::findItem(table, QStringLiteral("attributeRow-%1").arg(chinaId))));
                xdoLater({ QStringLiteral("sleep"), QStringLiteral("0.4"), QStringLiteral("key"), QStringLiteral("ctrl+z") });
                next(elapsed);
                return false;
            case 7: {
                // Waits for a change and doesn't ask what the new value is; whether it is the
                // original one is decided after the run, where a wrong number is reported as such
                // and not as a timeout.
                if (!settled() || cellValue(QStringLiteral("attr:pop_est")) == saved)
                    return false;
                undone = cellValue(QStringLiteral("attr:pop_est"));
                QQuickItem *number = tessary::test::findItem(table, QStringLiteral("attributeRow-%1").arg(chinaId));
                const QRect row = number->mapRectToScene(number->boundingRect()).toAlignedRect();
                const QImage shot = tessary::test::grabWindowShot(window);
                // Looks at a narrow strip inside the row's left edge, 4 pixels away from the
                // borders. For an item at left 10 and top 100 with a height of 30 it covers x 14
                // to 19 and y 104 to 125, which is 132 pixels.
                selectedRow = countColour(shot, QRect(row.left() + 4, row.top() + 4, 6, row.height() - 8), 0xFFCFE5FF);
                // Back to all rows; then the sort column by the keyboard in
                // its list, and the direction button.
                clickAt(centreOf(tessary::test::findItem(table, QStringLiteral("attributeSearchReset"))));
                next(elapsed);
                return false;
            }
            case 8: {
                // At least 100 rows show that the search has been lifted; the page test further on
                // needs more than one page.
                if (!settled() || table->property("result").toMap().value(QStringLiteral("filtered")).toInt() < 100)
                    return false;
                QQuickItem *sortField = tessary::test::findItem(table, QStringLiteral("attributeSortField"));
                const QVariantList fields = table->property("columns").toList();
                int index = 0;
                // The position of the name column is the number of Down presses: at index 3 the
                // keys are Down three times, then Return. This relies on the list having the
                // columns in this order and starting at its first entry.
                for (int i = 0; i < fields.size(); ++i) {
                    if (fields.at(i).toMap().value(QStringLiteral("key")).toString() == QStringLiteral("attr:name"))
                        index = i;
                }
                clickAt(centreOf(sortField));
                QStringList keys { QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("key"),
                    QStringLiteral("--delay"), QStringLiteral("60") };
                for (int i = 0; i < index; ++i)
                    keys.append(QStringLiteral("Down"));
                keys.append(QStringLiteral("Return"));
                xdoLater(keys);
                next(elapsed);
                return false;
            }
            case 9:
                // The direction button is clicked after the new sort field has arrived, so the two
                // changes come one after the other.
                if (!settled()
                    || table->property("queryOptions").toMap().value(QStringLiteral("sortField")).toString()
                        != QStringLiteral("attr:name"))
                    return false;
                clickAt(centreOf(tessary::test::findItem(table, QStringLiteral("attributeSortDirection"))));
                next(elapsed);
                return false;
            case 10: {
                if (!settled() || !table->property("queryOptions").toMap().value(QStringLiteral("descending")).toBool())
                    return false;
                // The last page by the page input.
                clickAt(centreOf(tessary::test::findItem(table, QStringLiteral("attributePageInput"))));
                xdoLater({ QStringLiteral("sleep"), QStringLiteral("0.4"), QStringLiteral("key"), QStringLiteral("--delay"),
                    QStringLiteral("40"), QStringLiteral("ctrl+a"), QStringLiteral("2"), QStringLiteral("Return") });
                next(elapsed);
                return false;
            }
            case 11: {
                // The page input counts from 1 and pageIndex from 0, so the 2 typed in the stage
                // before appears here as 1.
                if (!settled() || table->property("pageIndex").toInt() != 1)
                    return false;
                // The names are collected in the order shown, because the comparison with
                // ogrinfo's list covers the order as well as the names.
                const QVariantList items = table->property("result").toMap().value(QStringLiteral("items")).toList();
                for (const QVariant &item : items)
                    shownLastPage.append(item.toMap().value(QStringLiteral("cells")).toMap().value(QStringLiteral("attr:name")).toString());
                // A condition with an error, then a valid one.
                clickAt(centreOf(tessary::test::findItem(table, QStringLiteral("attributeAction-condition"))));
                next(elapsed);
                return false;
            }
            case 12: {
                QQuickItem *editor = tessary::test::findItem(window->contentItem(), QStringLiteral("conditionExpression"));
                // An editor that has no width yet has its centre on its edge, and a click there
                // could miss it.
                if (!editor || !editor->isVisible() || editor->width() <= 0)
                    return false;
                clickAt(centreOf(editor));
                // xdotool takes key names for signs: bracketleft, bracketright and greater type [,
                // ] and >. The text becomes "[pop_est] >", a comparison with its right side
                // missing.
                xdoLater({ QStringLiteral("sleep"), QStringLiteral("0.4"), QStringLiteral("key"), QStringLiteral("--delay"),
                    QStringLiteral("40"), QStringLiteral("bracketleft"), QStringLiteral("p"), QStringLiteral("o"),
                    QStringLiteral("p"), QStringLiteral("underscore"), QStringLiteral("e"), QStringLiteral("s"),
                    QStringLiteral("t"), QStringLiteral("bracketright"), QStringLiteral("space"), QStringLiteral("greater") });
                next(elapsed);
                return false;
            }
            case 13: {
                QQuickItem *editor = tessary::test::findItem(window->contentItem(), QStringLiteral("conditionExpression"));
                // Confirms once the whole text has arrived. Confirming after half of the keys
                // would give an error at another position than the one expected at the end.
                if (editor->property("text").toString() != QStringLiteral("[pop_est] >"))
                    return false;
                clickAt(centreOf(tessary::test::findItem(window->contentItem(), QStringLiteral("conditionConfirm"))));
                next(elapsed);
                return false;
            }
            case 14: {
                QQuickItem *feedback = tessary::test::findItem(window->contentItem(), QStringLiteral("conditionFeedback"));
                if (!feedback || !feedback->property("text").toString().startsWith(QStringLiteral("第 ")))
                    return false;
                conditionError = feedback->property("text").toString();
                QQuickItem *editor = tessary::test::findItem(window->contentItem(), QStringLiteral("conditionExpression"));
                // The click may put the cursor anywhere in the text, so End comes before the space
                // and the digits that complete the condition.
                clickAt(centreOf(editor));
                QStringList keys { QStringLiteral("sleep"), QStringLiteral("0.4"), QStringLiteral("key"),
                    QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("End"), QStringLiteral("space") };
                for (const QChar digit : QStringLiteral("200000000"))
                    keys.append(QString(digit));
                xdoLater(keys);
                next(elapsed);
                return false;
            }
            case 15: {
                QQuickItem *editor = tessary::test::findItem(window->contentItem(), QStringLiteral("conditionExpression"));
                if (editor->property("text").toString() != QStringLiteral("[pop_est] > 200000000"))
                    return false;
                clickAt(centreOf(tessary::test::findItem(window->contentItem(), QStringLiteral("conditionConfirm"))));
                next(elapsed);
                return false;
            }
            case 16: {
                // As with the search, the expression has to belong to the result shown; otherwise
                // the count could still be that of the unfiltered table.
                if (!settled()
                    || table->property("resultQueryOptions").toMap().value(QStringLiteral("expression")).toString().isEmpty())
                    return false;
                conditionFiltered = table->property("result").toMap().value(QStringLiteral("filtered")).toInt();
                // Torn off into a window of its own, the table edits and
                // undoes as it does on the page.
                QObject *viewState = page->property("viewState").value<QObject *>();
                QMetaObject::invokeMethod(viewState, "setFloating", Q_ARG(QVariant, QStringLiteral("attributeTable")),
                    Q_ARG(QVariant, true));
                next(elapsed);
                return false;
            }
            case 17: {
                // The table's own window takes the keyboard, as a window
                // manager gives it to the window clicked (this X server runs
                // none).
                QQuickWindow *floating = table->window();
                // The table is the same item as before, now in another window, so the pointer
                // stays in use and a changed window() shows that the move has happened. A window
                // that isn't exposed yet isn't ready for input.
                if (!floating || floating == window || !floating->isExposed() || !settled())
                    return false;
                // requestActivate only asks for the focus, which comes later through the event
                // loop. The stage therefore returns and checks again on the next call.
                if (QGuiApplication::focusWindow() != floating) {
                    floating->requestActivate();
                    return false;
                }
                QQuickItem *cell = tessary::test::findItem(table, QStringLiteral("attributeCell-%1-attr:pop_est").arg(chinaId));
                if (!cell)
                    return false;
                // From here on QTest delivers the events straight to the floating window. It
                // expects positions within that window, so the cell is mapped to the scene and not
                // to the screen.
                QTest::mouseDClick(floating, Qt::LeftButton, {}, cell->mapToScene(cell->boundingRect().center()).toPoint());
                next(elapsed);
                return false;
            }
            case 18: {
                if (!table->property("editingCell").value<QObject *>())
                    return false;
                QQuickWindow *floating = table->window();
                // QTest hands over each key before it returns, so the keys keep their order
                // without the pauses that xdotool needs. After Ctrl+A, a 3 and eight zeros make
                // 300000000.
                QTest::keyClick(floating, Qt::Key_A, Qt::ControlModifier);
                // Still above the condition's 200 000 000, so the row stays.
                QTest::keyClick(floating, Qt::Key_3);
                for (int i = 0; i < 8; ++i)
                    QTest::keyClick(floating, Qt::Key_0);
                QTest::keyClick(floating, Qt::Key_Return);
                next(elapsed);
                return false;
            }
            case 19: {
                // Compared as a number, so the way the table writes it doesn't matter. An empty
                // string from cellValue counts as 0 and keeps the stage waiting.
                if (!settled() || cellValue(QStringLiteral("attr:pop_est")).toDouble() != 300000000.0)
                    return false;
                floatingSaved = cellValue(QStringLiteral("attr:pop_est"));
                QQuickWindow *floating = table->window();
                QQuickItem *row = tessary::test::findItem(table, QStringLiteral("attributeRow-%1").arg(chinaId));
                QTest::mouseClick(floating, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
                QTest::keyClick(floating, Qt::Key_Z, Qt::ControlModifier);
                next(elapsed);
                return false;
            }
            case 20:
                if (!settled() || cellValue(QStringLiteral("attr:pop_est")) == floatingSaved)
                    return false;
                floatingUndone = cellValue(QStringLiteral("attr:pop_est"));
                return true;
            default:
                return true;
            }
        },
        150000, 150);
    // Checked first because a stage that gave up leaves the later results unset; its message names
    // the cause, where the comparisons below would merely show empty values.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(status, 0);
    QCOMPARE(saved.toDouble(), 123.0);
    // Both sides are cut to whole numbers, so a different way of writing the decimals in the table
    // and in ogrinfo makes no difference.
    QCOMPARE(qint64(undone.toDouble()), oracle);
    QVERIFY2(highlight > 10, qPrintable(QStringLiteral("%1 highlight pixels").arg(highlight)));
    QVERIFY2(selectedRow > 10, qPrintable(QStringLiteral("%1 selected-row pixels").arg(selectedRow)));
    QCOMPARE(shownLastPage, lastPage);
    // The message says that a [field], a string or a number is needed at character 12. "[pop_est]
    // >" has 11 characters, 9 for the field, a space and the sign, so the error stands just past
    // the end, where the missing value should begin.
    QCOMPARE(conditionError, QStringLiteral("第 12 个字符：需要 [字段]、字符串或数值"));
    // This also depends on the first undo: with China still at 123, the row would fail the
    // condition and the count would be one short of ogrinfo's.
    QCOMPARE(conditionFiltered, populous);
    QCOMPARE(floatingSaved.toDouble(), 300000000.0);
    QCOMPARE(qint64(floatingUndone.toDouble()), oracle);
}

// The application object has to exist before the test opens windows or asks for the focus window.
// qExec returns 0 when the tests pass, and that becomes the exit code of the process.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestProgramAttributeTable test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programattributetable.moc"
