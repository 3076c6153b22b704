// The dialogs of the diffraction window on a frame showing alpha-quartz:
// alerts are recorded instead of shown, "DocWndModified" is counted, and
// fields are typed into as the user types.
#pragma once
#include "DiffractionFixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>

#include "AlertRecorder.h"
#include "framework/Message.h"
#include "platform/MessageEvent.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"

// Counts "DocWndModified" as a top-level listener.
class ModifiedCounter : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam) override
    {
        if (QVMsgDocWndModified.Matches(message)) ++count;
        return 1;
    }
    int count = 0;
};

class DialogTest : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
        ASSERT_TRUE(frame->HasCrystalData());
        doc->SetModifiedFlag(false);
        alerts.emplace(1);
        counter.show();
    }
    void TearDown() override
    {
        alerts.reset();
        DiffractionTest::TearDown();
    }

    CPlotSettings& Plot() { return doc->plot; }

    // Shows the dialog (not modally) and makes it the active window.
    static void Open(QDialog& dialog)
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    // Replaces the field's text by typing.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void Click(QWidget* dialog, int controlId)
    {
        auto* button = qobject_cast<QAbstractButton*>(QVFindControl(dialog, controlId));
        ASSERT_NE(button, nullptr) << controlId;
        // A check box or radio button takes clicks on its mark and label only.
        if (button->isCheckable() && !qobject_cast<QPushButton*>(button))
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        else QTest::mouseClick(button, Qt::LeftButton);
    }
    static void ClickOK(QWidget* dialog) { Click(dialog, kIDOK); }
    static QString Text(QWidget* dialog, int controlId)
    {
        auto* edit = qobject_cast<QLineEdit*>(QVFindControl(dialog, controlId));
        return edit ? edit->text() : QStringLiteral("<none>");
    }

    // The advice of the alert at `i`, as UTF-8.
    std::string Advice(std::size_t i) const { return QString::fromStdU16String(alerts->advice.at(i)).toStdString(); }

    std::optional<AlertRecorder> alerts; // while a test runs
    ModifiedCounter counter;
};
