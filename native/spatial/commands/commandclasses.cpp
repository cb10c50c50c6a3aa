/*
 * Sorts commands into families by exact name, looking at the payload only where one name covers
 * several actions. isChangeCheckExempt joins its own list with the other two tests, so a name
 * added to either of them becomes exempt as well.
 */
#include "spatial/commands/commandclasses.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

bool isClipboardCommand(const QString &name, const QVariantMap &arguments)
{
    if (name == "spatial.selection.copy"_L1 || name == "spatial.selection.cut"_L1 || name == "spatial.layer.copy"_L1)
        return true;
    if (name == "spatial.feature.context"_L1) {
        // A missing action reads as an empty string and gives false, as does an action other than
        // copy or cut.
        const QString action = arguments.value(u"action"_s).toString();
        return action == "copy"_L1 || action == "cut"_L1;
    }
    return false;
}

bool isTreeStateCommand(const QString &name)
{
    return name == "spatial.tree.toggle"_L1 || name == "spatial.tree.collapseAll"_L1;
}

bool isChangeCheckExempt(const QString &name, const QVariantMap &arguments)
{
    // Whole names are compared, not prefixes: spatial.source.reproject does not cover
    // spatial.source.reproject.inspect, which needs its own entry.
    static const QStringList names {
        u"spatial.display.setThreshold"_s,
        u"spatial.project.activate"_s,
        u"spatial.project.view"_s,
        u"spatial.project.save"_s,
        u"spatial.project.backup"_s,
        u"spatial.project.cancel"_s,
        u"spatial.source.load"_s,
        u"spatial.source.inspect"_s,
        u"spatial.source.excel.preview"_s,
        u"spatial.source.reproject"_s,
        u"spatial.source.reproject.inspect"_s,
        u"spatial.source.export"_s,
        u"spatial.source.cancel"_s,
        u"spatial.attributes.export"_s,
        u"spatial.feature.export"_s,
        u"spatial.selection.region.cancel"_s,
        u"spatial.feature.translate"_s,
        u"spatial.feature.translate.cancel"_s,
    };
    return names.contains(name) || isClipboardCommand(name, arguments) || isTreeStateCommand(name);
}

} // namespace tessary::spatial
