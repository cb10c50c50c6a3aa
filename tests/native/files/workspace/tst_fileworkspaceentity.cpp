// A file window bound to one feature of a real project: a project made and
// saved through the project commands with a drawn feature and a shapefile
// layer loaded from disk. The binding, its confinement and its guards
// against the project's own operations, invalidation, and file links.

#include "files/store/filelocations.h"
#include "files/workspace/filepreview.h"
#include "filestorefixture.h"
#include "projectcommandfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "workspacefixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::test;
using tessary::spatial::SpatialDocument;
using namespace tessary::spatial::test;

namespace {

// Turns a missing value into an empty string, so a refused command yields an empty id that build()
// can catch with isEmpty().
QString valueOf(const QVariantMap &result)
{
    return result.value(u"value"_qs).toString();
}

// A project with a group, a drawn point layer with two features and the
// first five Natural Earth cities as a shapefile layer.
struct ProjectFixture
{
    // Members are destroyed in reverse order, so the document goes before the environment and the
    // home folder it was built in.
    FilesHomeFixture home;
    SourceJobEnvironment environment;
    // Held by pointer so that a test can destroy the document while a window is still bound to it.
    std::unique_ptr<SpatialDocument> document = std::make_unique<SpatialDocument>();
    // Ids filled in by build(); they are empty until then.
    QString layer, feature, otherFeature, sourceLayer;

    // Must succeed before anything else in the fixture is used. The order is fixed by the ids: the
    // layer needs the group's id, the points need the layer's, and the shapefile is loaded once
    // the edits have settled. It returns with the project saved and idle, so a test starts with no
    // operation under way.
    bool build()
    {
        environment.isolate();
        if (!bindNewProject(*document, home.projects() + u"/工程.tessary"_qs, u"测试工程"_qs))
            return false;
        const QString group = valueOf(run(*document, u"spatial.group.create"_qs, { { u"name"_qs, u"组"_qs } }));
        layer = valueOf(run(*document, u"spatial.layer.create"_qs,
            { { u"groupId"_qs, group }, { u"name"_qs, u"道路"_qs }, { u"type"_qs, u"point"_qs } }));
        // Reads layer by reference, so it may only run once the layer has its id. Coordinates are
        // a list of pairs even for a single point: point(110) sends one pair, 110 and 30.
        const auto point = [&](double x) {
            return valueOf(run(*document, u"spatial.feature.create"_qs,
                { { u"layerId"_qs, layer }, { u"tool"_qs, u"point"_qs },
                    { u"coordinates"_qs, QVariantList { QVariantList { x, 30.0 } } } }));
        };
        feature = point(110);
        otherFeature = point(111);
        const QString five = home.root() + u"/five.shp"_qs;
        // Five features keep the valid source rows few and known, so that a row such as 7 lies
        // past the end of the file.
        runTool(u"ogr2ogr"_qs, { u"-limit"_qs, u"5"_qs, five, naturalEarthShapefile(u"naturalearth_cities"_qs) });
        // The project saves itself after the edits; a load waits for that.
        waitIdle(*document);
        sourceLayer = loadSource(*document, five);
        if (layer.isEmpty() || feature.isEmpty() || sourceLayer.isEmpty()) {
            qWarning() << "project not built:" << layer << feature << sourceLayer;
            return false;
        }
        // The wait runs only if the save was accepted; a refused save fails the build at once.
        return run(*document, u"spatial.project.save"_qs).value(u"ok"_qs).toBool() && waitIdle(*document);
    }

    // Binds in two steps: openEntity() only starts the work and reports a refusal at once, while
    // the outcome comes later through commandFinished. The spy is therefore made before the call,
    // and the folder's rows may be relied on only after waitListed().
    bool bind(FileWorkspace &workspace, const QString &featureId)
    {
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        if (!workspace.openEntity(document.get(), layer, featureId))
            return false;
        const QVariantMap result = waitCommand(workspace, finished);
        return result.value(u"ok"_qs).toBool() && waitListed(workspace);
    }
};

} // namespace

// Each test builds its own project, because several of them delete features, swap the project or
// destroy the document, and none of that may reach the next test.
class TestFileWorkspaceEntity : public QObject
{
    Q_OBJECT
private slots:
    // One long walk whose steps build on each other: the folder sub/x, the link and note.txt made
    // along the way are used by later checks, and the window stays in root/sub from the first
    // successful navigation on. Moving a block changes what the following ones see.
    void bindingConfinesTheWindow()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        FileWorkspace window;
        QVERIFY(f.bind(window, f.feature));
        const QVariantMap state = window.state();
        const QString root = state.value(u"root"_qs).toString();
        const QVariantMap context = state.value(u"context"_qs).toMap();
        // The folder is worked out again from the window's own context, so the context alone must
        // be enough to find it.
        QCOMPARE(root, entityFolder(context));
        QCOMPARE(state.value(u"directory"_qs).toString(), root);
        QVERIFY(state.value(u"entity"_qs).toBool());
        QVERIFY(!state.value(u"readOnly"_qs).toBool());
        // At the feature's root there is no way up, since the parent would lie outside the
        // binding. One level down, in sub, canUp becomes true.
        QVERIFY(!state.value(u"canUp"_qs).toBool());
        QCOMPARE(context.value(u"projectName"_qs).toString(), u"测试工程"_qs);
        QCOMPARE(context.value(u"layerName"_qs).toString(), u"道路"_qs);
        // The title joins the layer's name and the feature's name with an underscore; a feature
        // without a name shows its id instead.
        const QString featureName = f.document->lookupNode(f.feature)->name;
        QCOMPARE(state.value(u"title"_qs).toString(), u"道路_"_qs + (featureName.isEmpty() ? f.feature : featureName));
        // The root itself is not writable although a file below it is, as note.txt shows later.
        // This matches the refusal to trash the root.
        QVERIFY(!window.isWritable(root));
        QVERIFY(!window.isWritable(virtualRoot()));

        // Navigation stays inside the feature's folder.
        QVERIFY(!window.navigate(virtualRoot()));
        // navigate() only answers false; the reason has to be read from the state.
        QCOMPARE(window.state().value(u"error"_qs).toString(), u"目录不存在或超出当前要素的文件范围。"_qs);
        QVERIFY(!window.navigate(QFileInfo(root).path()));
        QVERIFY(QDir(root).mkpath(u"sub/x"_qs));
        QVERIFY(window.navigate(root + u"/sub"_qs));
        QVERIFY(window.state().value(u"canUp"_qs).toBool());
        // In a bound window home() does not leave the current folder: the directory is still
        // root/sub afterwards.
        window.home();
        QCOMPARE(window.state().value(u"directory"_qs).toString(), root + u"/sub"_qs);
        // A path typed with quotes around it is accepted. The long root is shown by its display
        // name and the rest follows as a relative path, so root/sub/x ends in "sub/x".
        QCOMPARE(window.folderLocation(u"\""_qs + root + u"/sub/x\""_qs).value(u"location"_qs).toString(),
            window.displayName(root) + u" / sub/x"_qs);
        QVERIFY(waitListed(window));

        // Commands may write only inside the folder.
        const QVariantMap outside = window.executeCommand(
            u"files.folder.create"_qs, { { u"directory"_qs, f.home.root() }, { u"name"_qs, u"x"_qs } });
        QCOMPARE(outside.value(u"error"_qs).toString(), u"outside_entity_directory"_qs);
        // The root has an error code of its own. The next check shows that a path below the root
        // which does not exist gets the same code as a path outside it.
        QCOMPARE(window.executeCommand(u"files.trash"_qs, { { u"paths"_qs, QStringList { root } } })
                     .value(u"error"_qs)
                     .toString(),
            u"cannot_modify_entity_root"_qs);
        QCOMPARE(window.executeCommand(u"files.trash"_qs, { { u"paths"_qs, QStringList { root + u"/none"_qs } } })
                     .value(u"error"_qs)
                     .toString(),
            u"outside_entity_directory"_qs);
        // Only the feature id is changed, and the path linked to lies inside the folder, so the
        // refusal has to come from comparing the context with the window's binding.
        QVariantMap foreign = context;
        foreign.insert(u"featureId"_qs, f.otherFeature);
        QCOMPARE(window
                     .executeCommand(
                         u"files.link.create"_qs, { { u"path"_qs, root + u"/sub"_qs }, { u"context"_qs, foreign } })
                     .value(u"error"_qs)
                     .toString(),
            u"wrong_feature"_qs);
        // A symbolic link out of the folder is outside too, and is not read.
        const QString picture = f.home.root() + u"/picture.png"_qs;
        // A real, readable picture, so that the plain "file" preview further down cannot be put
        // down to a broken image.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        // By its path the link lies inside the folder, by its target outside. The rename below is
        // refused, so the target is what counts.
        QVERIFY(QFile::link(picture, root + u"/sub/link.png"_qs));
        QCOMPARE(window
                     .executeCommand(u"files.rename"_qs,
                         { { u"path"_qs, root + u"/sub/link.png"_qs }, { u"name"_qs, u"y.png"_qs } })
                     .value(u"error"_qs)
                     .toString(),
            u"outside_entity_directory"_qs);
        // The feature's root is passed as the last argument; the picture behind the link lies
        // outside it, so the batch answers with a plain file entry instead of an image preview.
        const QVariantList previews = loadThumbnailBatch(
            { QVariantMap { { u"row"_qs, 0 }, { u"path"_qs, root + u"/sub/link.png"_qs } } }, {}, root);
        QCOMPARE(
            previews.value(0).toMap().value(u"thumbnail"_qs).toMap().value(u"previewType"_qs).toString(), u"file"_qs);

        // The library browser shows the same folder read-only; the window
        // does not.
        QFile note(root + u"/sub/note.txt"_qs);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.close();
        FileWorkspace library;
        QVERIFY(library.navigate(root + u"/sub"_qs));
        QVERIFY(waitListed(library));
        QVERIFY(library.state().value(u"readOnly"_qs).toBool());
        QVERIFY(!library.state().value(u"canCreate"_qs).toBool());
        QVERIFY(library.item(rowOf(library, u"note.txt"_qs)).value(u"readOnly"_qs).toBool());
        QVERIFY(!library.isWritable(root + u"/sub/note.txt"_qs));
        // The window last listed sub before note.txt was written, so it needs a new listing before
        // the row can be looked up. The library window navigated there afterwards and already has
        // it.
        window.refresh();
        QVERIFY(waitListed(window));
        QVERIFY(!window.item(rowOf(window, u"note.txt"_qs)).value(u"readOnly"_qs).toBool());
        QVERIFY(window.isWritable(root + u"/sub/note.txt"_qs));
        // Dialogs picking outside documents open in the documents folder.
        QCOMPARE(window.pickerFolder(false), QUrl::fromLocalFile(root + u"/sub"_qs));
        QVERIFY(window.pickerFolder(true) != QUrl::fromLocalFile(root + u"/sub"_qs));

        // A new window from this one keeps the binding inside the folder.
        FileWorkspace child;
        // A folder outside the feature's is refused, even though the parent window's binding is
        // valid.
        QVERIFY(!child.inheritContext(&window, f.home.root()));
        FileWorkspace second;
        QVERIFY(second.inheritContext(&window, root + u"/sub/x"_qs));
        QCOMPARE(second.state().value(u"title"_qs), window.state().value(u"title"_qs));
        QCOMPARE(second.state().value(u"root"_qs).toString(), root);
        QVERIFY(waitListed(second));
    }

    void refusedBindings()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        FileWorkspace window;
        // Without a document the call fails silently: no error text is set, unlike the refusals in
        // the loop below.
        QVERIFY(!window.openEntity(nullptr, f.layer, f.feature));
        QVERIFY(window.state().value(u"error"_qs).toString().isEmpty());
        // In turn: a feature paired with the wrong layer, a layer's id given as a feature, an id
        // that does not exist, and a row of the shapefile layer. Row 3 does exist, as the next
        // test shows, yet openEntity() does not take it in this form.
        for (const auto &[layer, feature] : { std::pair { f.sourceLayer, f.feature }, std::pair { f.layer, f.layer },
                 std::pair { f.layer, u"missing"_qs }, std::pair { f.sourceLayer, f.sourceLayer + u"/source/3"_qs } }) {
            QVERIFY(!window.openEntity(f.document.get(), layer, feature));
            QCOMPARE(window.state().value(u"error"_qs).toString(), u"工程尚未就绪或要素已失效。"_qs);
        }
    }

    // openEntity() refuses source rows, so a window is first bound to a drawn feature; its context
    // is then rewritten through the test access and entityValid() is asked directly.
    void sourceRowsAreCheckedAgainstTheSource()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        FileWorkspace window;
        QVERIFY(f.bind(window, f.feature));
        FileWorkspaceTestAccess access(window);
        // Both ids are replaced together, because the row belongs to the source layer and not to
        // the drawn one. Row "3" becomes the source layer's id followed by "/source/3".
        const auto valid = [&](const QString &row) {
            access.context().insert(u"layerId"_qs, f.sourceLayer);
            access.context().insert(u"featureId"_qs, f.sourceLayer + u"/source/"_qs + row);
            return access.entityValid();
        };
        // The shapefile holds five features: 3 and 5 are found, 0 and 7 fall outside on either
        // side, and "x" is no number at all.
        QVERIFY(valid(u"3"_qs));
        QVERIFY(valid(u"5"_qs));
        QVERIFY(!valid(u"0"_qs));
        QVERIFY(!valid(u"7"_qs));
        QVERIFY(!valid(u"x"_qs));
        // A row that the layer's pending edits removed (set as the editing
        // of a picked source row leaves it).
        auto edits = std::make_shared<spatial::SourceEdits>();
        edits->removed.insert(2);
        spatial::SpatialDocumentTestAccess(*f.document).node(f.sourceLayer).edits = edits;
        // Row 2 is still in the shapefile, but the pending edits have taken it out. Row 3 stays
        // valid, so the edits cost the layer only the removed row.
        QVERIFY(!valid(u"2"_qs));
        QVERIFY(valid(u"3"_qs));
    }

    // Both directions of the guard are tried here. The checks depend on catching an operation
    // while it runs, so each refusal is tested before the wait that lets the operation end.
    void projectOperationsAndFileCommandsGuardEachOther()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        FileWorkspace window, plain;
        QVERIFY(f.bind(window, f.feature));
        const QString root = window.state().value(u"root"_qs).toString();
        QSignalSpy finished(&window, &FileWorkspace::commandFinished);

        // A file command holds the project's backup back.
        QVERIFY(window.executeCommand(u"files.folder.create"_qs, { { u"directory"_qs, root }, { u"name"_qs, u"a"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        // The folder command has been accepted but its end has not been waited for, so it still
        // counts as running. The same backup goes through further down, once the command is done.
        QCOMPARE(errorOf(run(*f.document, u"spatial.project.backup"_qs,
                     { { u"path"_qs, f.home.root() + u"/copy.tessary"_qs } })),
            u"file_operation_busy"_qs);
        // Closing the project is held back by the same running command, not just the backup.
        QVERIFY(!f.document->projectCanClose());
        QVERIFY(waitCommand(window, finished).value(u"ok"_qs).toBool());

        // A running backup refuses the bound window's commands only.
        QVERIFY(run(*f.document, u"spatial.project.backup"_qs, { { u"path"_qs, f.home.root() + u"/copy.tessary"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        // Confirmed first, so that engineering_busy below is known to come from a backup that is
        // still under way.
        QCOMPARE(stateOf(*f.document, "operation").toString(), u"backup"_qs);
        QCOMPARE(
            window.executeCommand(u"files.folder.create"_qs, { { u"directory"_qs, root }, { u"name"_qs, u"b"_qs } })
                .value(u"error"_qs)
                .toString(),
            u"engineering_busy"_qs);
        // This window was never bound to a feature, so the running backup has no hold on it.
        QVERIFY(plain.navigate(f.home.root()));
        QSignalSpy plainFinished(&plain, &FileWorkspace::commandFinished);
        QVERIFY(plain
                    .executeCommand(
                        u"files.folder.create"_qs, { { u"directory"_qs, f.home.root() }, { u"name"_qs, u"c"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
        // The folder command may end during this wait. Its spy already exists and records the
        // signal, so the check that follows does not lose it.
        QVERIFY(waitIdle(*f.document));
        QVERIFY(waitCommand(plain, plainFinished).value(u"ok"_qs).toBool());
        // While the project is saved, commands pass.
        QVERIFY(edit(*f.document));
        QVERIFY(run(*f.document, u"spatial.project.save"_qs).value(u"ok"_qs).toBool());
        // The save may be over before this line is reached. The check only means something while
        // it is running, so it is left out otherwise.
        if (stateOf(*f.document, "operation").toString() == u"save"_qs) {
            QVERIFY(
                window.executeCommand(u"files.folder.create"_qs, { { u"directory"_qs, root }, { u"name"_qs, u"d"_qs } })
                    .value(u"ok"_qs)
                    .toBool());
            QVERIFY(waitCommand(window, finished).value(u"ok"_qs).toBool());
        }
        QVERIFY(waitIdle(*f.document));
    }

    // Two windows share one document: the first loses its feature, the second keeps its own until
    // the whole project is replaced. The second spy shows that a deletion ends only the binding it
    // concerns.
    void deletedFeatureInvalidatesTheWindow()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        FileWorkspace window, other;
        QVERIFY(f.bind(window, f.feature));
        QVERIFY(f.bind(other, f.otherFeature));
        QSignalSpy invalidated(&window, &FileWorkspace::invalidated);
        QSignalSpy otherInvalidated(&other, &FileWorkspace::invalidated);
        // A change that keeps the feature changes nothing.
        QVERIFY(edit(*f.document));
        QCOMPARE(invalidated.count(), 0);
        f.document->selectFeatures({ f.feature });
        f.document->deleteSelectedFeatures();
        // Counted with no wait in between, so the signal has to be sent before
        // deleteSelectedFeatures() returns.
        QCOMPARE(invalidated.count(), 1);
        QCOMPARE(otherInvalidated.count(), 0);
        const QVariantMap state = window.state();
        QVERIFY(!state.value(u"valid"_qs).toBool());
        QCOMPARE(state.value(u"error"_qs).toString(), u"工程或要素已失效，请重新打开文件入口。"_qs);
        // The arguments are empty on purpose: entity_invalid comes back instead of a complaint
        // about them, so the binding is checked first.
        QCOMPARE(
            window.executeCommand(u"files.folder.create"_qs, {}).value(u"error"_qs).toString(), u"entity_invalid"_qs);
        // Even the window's own root, allowed before, is refused once the binding has ended.
        QVERIFY(!window.navigate(state.value(u"root"_qs).toString()));

        // Opening another project ends the other window's binding.
        QVERIFY(waitIdle(*f.document));
        QVERIFY(bindNewProject(*f.document, f.home.projects() + u"/另一个.tessary"_qs));
        // Replacing a project may signal more than once, so only the first signal is required
        // here.
        QVERIFY(otherInvalidated.count() >= 1);
        QVERIFY(!other.state().value(u"valid"_qs).toBool());
    }

    void destroyedDocumentInvalidatesTheWindow()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        FileWorkspace window;
        QVERIFY(f.bind(window, f.feature));
        QSignalSpy invalidated(&window, &FileWorkspace::invalidated);
        // No project operation may still be running when the document is destroyed on the next
        // line.
        QVERIFY(waitIdle(*f.document));
        // The window does not own the document. It has to notice the destruction by itself, once,
        // and still be able to answer state() afterwards.
        f.document.reset();
        QCOMPARE(invalidated.count(), 1);
        QCOMPARE(window.state().value(u"error"_qs).toString(), u"工程或要素已失效，请重新打开文件入口。"_qs);
    }

    void linksOpenOnlyDocuments()
    {
        ProjectFixture f;
        QVERIFY(f.build());
        // Records what would have been opened on the desktop and copied to the clipboard, so the
        // test can read both lists.
        DesktopRecorder desktop;
        FileWorkspace window, other;
        QVERIFY(f.bind(window, f.feature));
        QVERIFY(f.bind(other, f.otherFeature));
        const QString root = window.state().value(u"root"_qs).toString();
        const QVariantMap context = window.state().value(u"context"_qs).toMap();
        // The document lies in a subfolder so that following its link shows up as a change of
        // directory.
        QVERIFY(QDir(root).mkpath(u"报告"_qs));
        QFile document(root + u"/报告/说明.txt"_qs);
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.write("text");
        document.close();
        QFile script(root + u"/run.sh"_qs);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho hi\n");
        script.close();
        // The script is given the executable bit; start.desktop is not, so it has to be recognised
        // as a shortcut without it.
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        QFile desktopFile(root + u"/start.desktop"_qs);
        QVERIFY(desktopFile.open(QIODevice::WriteOnly));
        desktopFile.write("[Desktop Entry]\nExec=true\n");
        desktopFile.close();

        QSignalSpy finished(&window, &FileWorkspace::commandFinished);
        // Makes a link and returns the text the command copied. The list is cleared first so that
        // its first entry is the new link; a refused command gives an empty string. The wait
        // matters because the copy belongs to a command that ends later.
        const auto linkTo = [&](const QString &path) {
            desktop.copied.clear();
            if (!window.executeCommand(u"files.link.create"_qs, { { u"path"_qs, path }, { u"context"_qs, context } })
                     .value(u"ok"_qs)
                     .toBool())
                return QString();
            waitCommand(window, finished);
            return desktop.copied.value(0);
        };
        const QString link = linkTo(root + u"/报告/说明.txt"_qs);
        QVERIFY(link.startsWith(u"localfiles:"_qs));
        // Back to the root first, so that the directory checked below can only have been reached
        // by opening the link.
        QVERIFY(window.navigate(root));
        QVERIFY(waitListed(window));
        QVERIFY(window.openLink(link));
        QVERIFY(waitCommand(window, finished).value(u"ok"_qs).toBool());
        QCOMPARE(window.state().value(u"directory"_qs).toString(), root + u"/报告"_qs);
        QCOMPARE(desktop.opened, QList<QUrl> { QUrl::fromLocalFile(root + u"/报告/说明.txt"_qs) });

        // Another feature's window: the link is not its own.
        QSignalSpy otherFinished(&other, &FileWorkspace::commandFinished);
        // openLink() answers true because the command was started; that the link belongs to
        // another feature is reported only when it finishes.
        QVERIFY(other.openLink(link));
        QCOMPARE(waitCommand(other, otherFinished).value(u"error"_qs).toString(), u"wrong_feature"_qs);

        // Programs and shortcuts are shown and selected, never started.
        for (const QString &name : { u"run.sh"_qs, u"start.desktop"_qs }) {
            // The text document opened earlier is still recorded here and would spoil the check
            // for an empty list.
            desktop.opened.clear();
            const QString target = linkTo(root + u"/"_qs + name);
            QVERIFY(!target.isEmpty());
            QVERIFY(window.openLink(target));
            QVERIFY(waitCommand(window, finished).value(u"ok"_qs).toBool());
            QVERIFY(waitListed(window));
            QCOMPARE(desktop.opened, QList<QUrl>());
            QCOMPARE(window.state().value(u"directory"_qs).toString(), root);
            // The selection has to be exactly the link's target, which is how the user is shown a
            // file that is not opened.
            QCOMPARE(window.selectedPaths().size(), 1);
            QCOMPARE(QFileInfo(window.selectedPaths().value(0)).fileName(), name);
        }
    }
};

// The class with Q_OBJECT is declared in this .cpp and not in a header, so the generated .moc has
// to be included after it.
QTEST_MAIN(TestFileWorkspaceEntity)
#include "tst_fileworkspaceentity.moc"
