/*
 * These free functions serve the value dialogs at fixed points of their life. While a dialog is
 * built it takes its buttons and picture labels from here; when it is initialised it finds its
 * plot settings by climbing the parent chain, and ends with the focus in its first field. On OK
 * the fields are committed before the value is broadcast, because a refusal has to stop the dialog
 * before anything is sent. No state is kept between calls.
 */
#include "diffraction/PlotDialogSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>

#include "diffraction/DiffractWnd.h"
#include "diffraction/ImagingPane.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"
#include "platform/FloatPayload.h"
#include "platform/ResString.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"
#include "toolkit/ToolkitImages.h"

namespace PlotDialogs {

CDiffractWnd* FrameOf(const QWidget* dialog)
{
    for (const QWidget* w = dialog; w; w = w->parentWidget())
        if (auto* frame = dynamic_cast<const CDiffractWnd*>(w)) return const_cast<CDiffractWnd*>(frame);
    return nullptr;
}

CPlotSettings* PlotSettingsOf(const QWidget* dialog)
{
    CDiffractWnd* frame = FrameOf(dialog);
    return frame ? frame->GetPlotSettings() : nullptr;
}

bool CommitEdits(std::initializer_list<CQVEditBase*> edits)
{
    // Stops at the first refusal, so the fields after it stay unchecked; null entries are skipped.
    for (CQVEditBase* edit : edits) {
        // A field the user has not touched holds its committed value already;
        // its text may be a rounded form of it that the range would refuse.
        if (edit && edit->IsModified() && !edit->Validate(true)) return false;
    }
    return true;
}

void BroadcastChange(const CQVRegisteredMessage& message, float value)
{
    // The float travels as its bits, so a receiver has to unpack it the same way. A plain integer
    // conversion would turn 0.125 into 0.
    CQVMsgGeneral(message.id, QVPackFloat(value), 0, false).Deliver(CQVMessage::kSent);
}

void PlotSettingsWritten(CDiffractWnd* frame)
{
    if (frame) frame->UpdateDisplay(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, 1, 0, 1);
}

void FinishInit(QDialog* dialog, QLineEdit* first)
{
    CUtils::SetAppIcon(dialog);
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
        first->selectAll();
    }
}

QDialogButtonBox* MakeOkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    QVSetControlId(ok, kIDOK);
    QVSetControlId(cancel, kIDCANCEL);
    ok->setFocusPolicy(Qt::TabFocus);
    cancel->setFocusPolicy(Qt::TabFocus);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLabel* MakeBitmapLabel(int bitmapId, int controlId, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QVSetControlId(label, controlId);
    const QImage image = LoadToolkitBitmap(bitmapId);
    // A picture that fails to load leaves an empty label, which keeps its id and its place in the
    // layout.
    if (!image.isNull()) label->setPixmap(QPixmap::fromImage(image));
    return label;
}

} // namespace PlotDialogs
