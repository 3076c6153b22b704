/*
 * Stores the reason before rejecting, so it can be read once the dialog has closed; otherwise Qt's
 * own accept runs.
 */
#include "diffraction/AskingPrintDialog.h"

#include "platform/PrintJob.h"
#include "platform/ResString.h"

void CAskingPrintDialog::accept()
{
    switch (CPrintJob::Ask(this)) {
    case CPrintJob::Server::kSilent: unanswered_ = Res(20844); break;
    case CPrintJob::Server::kStopped: unanswered_ = Res(20846); break;
    default: QPrintDialog::accept(); return;
    }
    reject();
}
