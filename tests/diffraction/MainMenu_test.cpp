// The frame's menu bar and accelerator table 1000: the table's shape, the
// update pass's checks and texts, the keys, the keyboard opening a menu, and
// the print path the frame posts to the graphics pane. The walk over every
// item, with the application at the end of the route, is the app's
// MenuWalk test.
#include "AlertRecorder.h"
#include "DiffractionFixture.h"
#include "GroupedProcess.h"
#include "WriteFailures.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTest>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "diffraction/DiffractionErrors.h"
#include "diffraction/FrameCommands.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/MainMenu.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "records/PlotSettings.h"
#include "resources/menus/CommandIds.h"

namespace {

using Mode = QVTypes::DiffractionMode;

// Every item of a menu and its submenus, depth first.
void CollectItems(QMenu* menu, std::vector<QAction*>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) CollectItems(a->menu(), out);
        else out.push_back(a);
    }
}

class MainMenuTest : public DiffractionTest {
protected:
    void TearDown() override
    {
        CGraphicsPane::DialogRunner() = [](QDialog& d) { return d.exec() == QDialog::Accepted; };
        CGraphicsPane::Printer().setOutputFileName(QString());
        DiffractionTest::TearDown();
    }
    void Open(const char* sample) { ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample(sample)), nullptr); }
    QMenuBar* Bar() const { return qobject_cast<QMenuBar*>(frame->menuWidget()); }
    QMenu* TopMenu(const QString& title) const
    {
        for (QAction* a : Bar()->actions())
            if (a->text() == title) return a->menu();
        return nullptr;
    }
    QAction* Item(unsigned id) const
    {
        std::vector<QAction*> items;
        for (QAction* a : Bar()->actions()) CollectItems(a->menu(), items);
        for (QAction* a : items)
            if (QVCommandId(a) == id) return a;
        return nullptr;
    }
    // The update pass as it runs when the item's menu opens.
    QAction* Updated(unsigned id)
    {
        QAction* item = Item(id);
        if (!item) return nullptr;
        auto* menu = qobject_cast<QMenu*>(item->parent());
        frame->InitMenuPopup(menu, 0, false);
        return item;
    }
};

TEST_F(MainMenuTest, TheTableMakesSevenMenusWithUniqueIdsEveryOneOnTheBar)
{
    std::vector<QString> titles;
    for (QAction* a : Bar()->actions()) titles.push_back(a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"&File", "&Edit", "&View", "&Picture", "&Diffract", "&Window", "&Help"}));

    std::set<unsigned> ids;
    bool inSubmenu = false;
    for (const MainMenu::Row& r : MainMenu::Rows()) {
        ASSERT_LE(r.depth, 2);
        if (r.depth == 2) {
            EXPECT_TRUE(inSubmenu) << "item " << r.id << " has no submenu";
        }
        if (r.depth == 0) inSubmenu = false;
        if (r.depth == 1) inSubmenu = r.id == 0 && r.text[0] != 0;
        if (r.id != 0) {
            EXPECT_TRUE(ids.insert(r.id).second) << "id " << r.id << " twice";
        }
    }
    std::vector<QAction*> items;
    for (QAction* a : Bar()->actions()) CollectItems(a->menu(), items);
    std::set<unsigned> onBar;
    for (QAction* a : items) EXPECT_TRUE(onBar.insert(QVCommandId(a)).second);
    EXPECT_EQ(onBar, ids);
    // The submenus the commands are grouped in.
    for (unsigned id :
         {Cmd::kExportPixel, Cmd::kLayerZero, Cmd::kOpacity0, Cmd::kGamma10, Cmd::kZoomIn, Cmd::kToolbarIconAndText})
        EXPECT_NE(qobject_cast<QMenu*>(Item(id)->parent())->parent(), static_cast<QObject*>(Bar())) << id;
}

TEST_F(MainMenuTest, UpdatePassChecksTheModeAndRadiationAndWordsTheWindowItems)
{
    Open("Silicon.qvdf");
    struct Case {
        Mode mode;
        unsigned checkedMode;
        bool electronsEnabled;
        bool wavelengthEnabled;
    };
    const Case cases[] = {
        {Mode::ReciprocalLattice, Cmd::kReciprocalLattice, true, false},
        {Mode::Precession, Cmd::kPrecession, false, true},
        {Mode::TEM, Cmd::kTEM, true, true},
        {Mode::LaueCylinder, Cmd::kLaueCylinder, false, true},
    };
    const unsigned modes[] = {Cmd::kReciprocalLattice, Cmd::kWeighted, Cmd::kPrecession,  Cmd::kTEM,
                              Cmd::kLaueFront,         Cmd::kLaueBack, Cmd::kLaueCylinder};
    for (const Case& c : cases) {
        doc->plot.mode = c.mode;
        for (unsigned id : modes) {
            QAction* item = Updated(id);
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->isCheckable());
            EXPECT_EQ(item->isChecked(), id == c.checkedMode) << int(c.mode) << " " << id;
        }
        EXPECT_EQ(Updated(Cmd::kElectrons)->isEnabled(), c.electronsEnabled) << int(c.mode);
        EXPECT_EQ(Updated(Cmd::kWavelength)->isEnabled(), c.wavelengthEnabled) << int(c.mode);
    }
    // Items without a check rule show no check box.
    EXPECT_FALSE(Updated(Cmd::kGammaIncrease)->isCheckable());

    // The stereogram and window items say what they will do; the stereogram
    // item keeps the key that runs it.
    ASSERT_TRUE(frame->IsStereogramShown());
    EXPECT_EQ(Updated(Cmd::kShowStereogram)->text(), "Hide &Stereogram\tCtrl+Alt+Shift+S");
    frame->ToggleStereogram();
    EXPECT_EQ(Updated(Cmd::kShowStereogram)->text(), "Show &Stereogram\tCtrl+Alt+Shift+S");
    EXPECT_EQ(Updated(Cmd::kShowToolbar)->text(),
              frame->IsToolbarVisible() ? "Hide &Toolbar\tCtrl+Shift+T" : "Show &Toolbar\tCtrl+Shift+T");
    EXPECT_EQ(Updated(Cmd::kMaximise)->text(), "Ma&ximise Window");

    // Saving needs a change; printing needs something to print.
    doc->SetModifiedFlag(false);
    EXPECT_FALSE(Updated(Cmd::kSave)->isEnabled());
    doc->SetModifiedFlag(true);
    EXPECT_TRUE(Updated(Cmd::kSave)->isEnabled());
    EXPECT_TRUE(Updated(Cmd::kPrint)->isEnabled());
}

TEST_F(MainMenuTest, AnEmptyWindowDisablesPrintingAndTheGammaSubmenuFollowsItsFirstItem)
{
    EXPECT_FALSE(Updated(Cmd::kPrint)->isEnabled());
    EXPECT_FALSE(Updated(Cmd::kPrintPreview)->isEnabled());
    EXPECT_TRUE(Updated(Cmd::kPageSetup)->isEnabled());
    QMenu* diffract = TopMenu("&Diffract");
    frame->InitMenuPopup(diffract, 0, false);
    QAction* gamma = nullptr;
    for (QAction* a : diffract->actions())
        if (a->text() == "&Gamma") gamma = a;
    ASSERT_TRUE(gamma);
    EXPECT_TRUE(gamma->isEnabled());
}

TEST_F(MainMenuTest, ADisabledCommandIsNotRunByItsKeyOrAPost)
{
    Open("Silicon.qvdf");
    doc->plot.mode = Mode::Precession;
    doc->plot.radiation = QVTypes::RadiationType::XRays;
    EXPECT_FALSE(frame->ExecuteCommand(Cmd::kElectrons));
    CQVMsgMenuCmd(frame, Cmd::kElectrons).Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->plot.radiation, QVTypes::RadiationType::XRays);
    EXPECT_EQ(doc->plot.mode, Mode::Precession);
    EXPECT_TRUE(frame->ExecuteCommand(Cmd::kTEM));
    EXPECT_EQ(doc->plot.mode, Mode::TEM);
    EXPECT_EQ(doc->plot.radiation, QVTypes::RadiationType::Electrons);
}

TEST_F(MainMenuTest, AcceleratorTableHasOneActionPerKeyAndNoKeyTwice)
{
    std::map<QString, unsigned> seen;
    for (const auto& [id, key] : MainMenu::Accelerators()) {
        EXPECT_EQ(key.count(), 1) << id;
        EXPECT_TRUE(seen.emplace(key.toString(), id).second) << key.toString().toStdString();
        EXPECT_EQ(FrameCommands::Shortcut(id), key);
    }
    // The keys the menu shows, among them those of the modes, gamma and the frame.
    const std::pair<unsigned, const char*> expected[] = {
        {Cmd::kReciprocalLattice, "Ctrl+1"},
        {Cmd::kPrecession, "Ctrl+3"},
        {Cmd::kTEM, "Ctrl+4"},
        {Cmd::kGammaIncrease, "Ctrl+Shift+G"},
        {Cmd::kShowStereogram, "Ctrl+Alt+Shift+S"},
        {Cmd::kClose, "Ctrl+W"},
        {Cmd::kHelpIndex, "F1"},
        {Cmd::kPreferences, "Ctrl+,"},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(FrameCommands::Shortcut(id), QKeySequence(QString(text))) << id;
    // On the frame each key is one action: two would make Qt run neither.
    std::map<QString, int> onFrame;
    for (QAction* a : frame->actions())
        if (!a->shortcut().isEmpty()) ++onFrame[a->shortcut().toString()];
    EXPECT_EQ(onFrame.size(), seen.size());
    for (const auto& [key, n] : onFrame) EXPECT_EQ(n, 1) << key.toStdString();
}

TEST_F(MainMenuTest, KeyboardOpensTheDiffractMenuAndChoosesAMode)
{
    Open("Silicon.qvdf");
    doc->plot.mode = Mode::WeightedReciprocalLattice;
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

    QTest::keyClick(frame, Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(open, TopMenu("&Diffract"));
    // The update pass ran as it opened: the current mode is checked.
    EXPECT_TRUE(Item(Cmd::kWeighted)->isChecked());
    QTest::keyClick(open, Qt::Key_R); // "&Reciprocal Lattice"
    QTRY_VERIFY(!QApplication::activePopupWidget());
    EXPECT_EQ(doc->plot.mode, Mode::ReciprocalLattice);

    // A key of accelerator table 1000 runs its command through the same route.
    QTest::keyClick(frame, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(doc->plot.mode, Mode::TEM);
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FALSE(frame->IsStereogramShown());
}

TEST_F(MainMenuTest, FileCloseClosesTheWindow)
{
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kClose));
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainMenuTest, PrintCommandsArePostedToTheGraphicsPanesPrintPath)
{
    Open("Silicon.qvdf");
    std::vector<std::string> dialogs;
    int previewPages = -1;
    QImage previewImage;
    CGraphicsPane::DialogRunner() = [&](QDialog& dialog) {
        if (qobject_cast<QPageSetupDialog*>(&dialog)) dialogs.push_back("page");
        if (qobject_cast<QPrintDialog*>(&dialog)) dialogs.push_back("print");
        if (qobject_cast<QPrintPreviewDialog*>(&dialog)) {
            dialogs.push_back("preview");
            auto* view = dialog.findChild<QPrintPreviewWidget*>();
            if (view) {
                dialog.resize(700, 900);
                dialog.show();
                view->fitInView();
                view->updatePreview();
                QCoreApplication::processEvents();
                previewPages = view->pageCount();
                previewImage = view->grab().toImage();
                dialog.hide();
            }
        }
        return true;
    };
    const QString pdf = InFolder("printed.pdf");
    CGraphicsPane::Printer().setOutputFileName(pdf);

    for (unsigned id : {Cmd::kPageSetup, Cmd::kPrintPreview, Cmd::kPrint}) ASSERT_TRUE(frame->ExecuteCommand(id)) << id;
    // Posted: nothing has run before the pane receives them.
    EXPECT_TRUE(dialogs.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"page", "preview", "print"}));

    // The preview shows the one page of the pattern: dark spots on the paper.
    EXPECT_EQ(previewPages, 1);
    ASSERT_FALSE(previewImage.isNull());
    int dark = 0;
    for (int y = 0; y < previewImage.height(); y += 2)
        for (int x = 0; x < previewImage.width(); x += 2)
            if (qGray(previewImage.pixel(x, y)) < 60) ++dark;
    EXPECT_GT(dark, 20);
    // Print wrote the page to the printer's file.
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    EXPECT_FALSE(frame->GetGraphicsPane()->IsPrinting());
}

// File > Print to a print server that refuses the job: the page is not
// printed, and an alert says so, naming the printer and the server's reason.
TEST_F(MainMenuTest, PrintRefusedByTheServerIsSaidInAnAlertNamingThePrinterAndWhy)
{
    // The stand-in is the print server of this process from its first print
    // call on.
    const QString socket = InFolder("printer.sock");
    const QString jobs = InFolder("jobs");
    GroupedProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.Start(QStringLiteral(ZP_BINARY_DIR "/tests/printer_stand_in"), {socket, jobs, "--refuse"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                                ScaledMs(10000)));
    ASSERT_EQ(server.readLine().trimmed(), "ready");
    ASSERT_EQ(::setenv("CUPS_SERVER", socket.toLocal8Bit().constData(), 1), 0);

    Open("Silicon.qvdf");
    CGraphicsPane::Printer().setPrinterName(QStringLiteral("StandIn"));
    ASSERT_EQ(CGraphicsPane::Printer().printerName(), QStringLiteral("StandIn"));
    CGraphicsPane::DialogRunner() = [](QDialog&) { return true; };
    AlertRecorder alerts;
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kPrint));
    QCoreApplication::processEvents();

    ASSERT_EQ(alerts.codes, std::vector<std::uint32_t>{CQVXPrintFailed::kCode});
    const QString said = QString::fromStdU16String(alerts.messages[0] + u' ' + alerts.advice[0]);
    for (const char* part : {"Silicon'", "'StandIn'", "not accepting jobs"})
        EXPECT_TRUE(said.contains(QLatin1String(part))) << said.toStdString();
    EXPECT_TRUE(QDir(jobs).isEmpty());
    EXPECT_FALSE(frame->GetGraphicsPane()->IsPrinting());
}

// File > Print to a file on a disk that fills up: Qt's writer opened the file
// itself, cutting it, and said nothing of the write that failed. The alert
// names the file and says why, an earlier file stays whole, and nothing is
// left beside it.
TEST_F(MainMenuTest, PrintToAFileThatCannotBeWrittenIsSaidAndKeepsTheOldFile)
{
    Open("Silicon.qvdf");
    CGraphicsPane::DialogRunner() = [](QDialog&) { return true; };
    const QString pdf = InFolder("kept.pdf");
    CGraphicsPane::Printer().setOutputFileName(pdf);
    {
        AlertRecorder alerts;
        ASSERT_TRUE(frame->ExecuteCommand(Cmd::kPrint));
        QCoreApplication::processEvents();
        ASSERT_TRUE(alerts.codes.empty());
    }
    auto contents = [&] {
        QFile file(pdf);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray old = contents();
    ASSERT_GT(old.size(), 1000);
    ASSERT_TRUE(old.trimmed().endsWith("%%EOF"));

    struct Case {
        const char* name;
        QString target;
        rlim_t sizeLimit; // 0: none
        const char* reason;
    };
    const Case cases[] = {
        // A file-size limit fails the write part way, as a full disk does.
        {"disk full part way", pdf, rlim_t(old.size() / 2), "File too large"},
        {"full device", QStringLiteral("/dev/full"), 0, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGraphicsPane::Printer().setOutputFileName(c.target);
        AlertRecorder alerts;
        {
            std::optional<writefail::ScopedFileSizeLimit> limit;
            if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kPrint));
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(alerts.codes, std::vector<std::uint32_t>{CQVXPrintFailed::kCode});
        const QString said = QString::fromStdU16String(alerts.messages[0] + u' ' + alerts.advice[0]);
        for (const QString& part :
             {u'\'' + c.target + u'\'', QStringLiteral("could not be written"), QString::fromLatin1(c.reason)})
            EXPECT_TRUE(said.contains(part)) << said.toStdString();
        EXPECT_EQ(CGraphicsPane::Printer().outputFileName(), c.target);
        EXPECT_FALSE(frame->GetGraphicsPane()->IsPrinting());
    }
    EXPECT_EQ(contents(), old);
    EXPECT_EQ(QDir(InFolder(".")).entryList({QStringLiteral("*kept.pdf*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.pdf")});
}

} // namespace
