/*
 * Finds a dialog text in a small fixed table by exact match of both context and English source.
 */
#include "app/quickdialogtexts.h"

#include <cstring>

namespace tessary::app {

namespace {

struct DialogText
{
    const char *context;
    const char *source;
    const char *chinese;
};

// The contexts are the file names of the dialogs' QML components.
constexpr DialogText kTexts[] = {
    { "FileDialog", "File name", "文件名" },
    { "FileDialog", "Filter", "文件类型" },
    { "MessageDialog", "Show Details...", "显示详细信息…" },
    { "MessageDialog", "Hide Details...", "隐藏详细信息…" },
};

} // namespace

QString QuickDialogTexts::translate(const char *context, const char *sourceText, const char *, int) const
{
    // strcmp() must not be given a null pointer.
    if (!context || !sourceText)
        return {};
    for (const DialogText &text : kTexts) {
        if (std::strcmp(context, text.context) == 0 && std::strcmp(sourceText, text.source) == 0)
            return QString::fromUtf8(text.chinese);
    }
    // The string must be null and not merely empty: Qt takes null as "no translation" and asks the
    // next translator.
    return {};
}

} // namespace tessary::app
