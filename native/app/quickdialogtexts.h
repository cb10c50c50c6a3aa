#pragma once

#include <QTranslator>

namespace tessary::app {

// The Chinese words of the few texts of Qt Quick's own file and message
// dialogs that the installed Qt catalogues leave in English ("File name" and
// "Filter" of the file dialog, the details button of the message dialog).
// Installed after Qt's catalogues; it answers only for those texts, so every
// other text goes on to Qt's catalogues and the program's own.
class QuickDialogTexts : public QTranslator
{
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }
    QString translate(
        const char *context, const char *sourceText, const char *disambiguation = nullptr, int n = -1) const override;
};

} // namespace tessary::app
