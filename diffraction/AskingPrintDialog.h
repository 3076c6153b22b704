// A print dialog whose OK asks the print server first. Qt's accept asks the
// server of the printer chosen on libcups's default connection, which waits
// on a silent server for ever: it runs only once our own bounded question
// (with its wait and Stop) found the server answering; else the dialog ends
// as rejected, saying why.
#pragma once
#include <QPrintDialog>
#include <QString>

class CAskingPrintDialog : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    void accept() override;
    // Why the dialog ended unprinted; empty when it did not.
    const QString& Unanswered() const { return unanswered_; }

private:
    QString unanswered_;
};
