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
#include <QComboBox>
#include <QDialogButtonBox>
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
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <memory>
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
    // The printer stand-in, failing as `how` says, is the print server of
    // this process from its first print call on; its jobs go to Jobs().
    void StartPrinter(const QStringList& how)
    {
        printServer_ = std::make_unique<GroupedProcess>();
        printServer_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        printServer_->Start(QStringLiteral(ZP_BINARY_DIR "/tests/printer_stand_in"),
                            QStringList{InFolder("printer.sock"), Jobs()} + how);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return printServer_->canReadLine() || printServer_->state() == QProcess::NotRunning; },
                            ScaledMs(10000)));
        ASSERT_EQ(printServer_->readLine().trimmed(), "ready");
        ASSERT_EQ(::setenv("CUPS_SERVER", InFolder("printer.sock").toLocal8Bit().constData(), 1), 0);
        CGraphicsPane::Printer().setPrinterName(QStringLiteral("StandIn"));
        ASSERT_EQ(CGraphicsPane::Printer().printerName(), QStringLiteral("StandIn"));
    }
    QString Jobs() { return InFolder("jobs"); }
    // What the alert recorded at `i` says, message and advice.
    static QString Said(const AlertRecorder& alerts, std::size_t i)
    {
        return QString::fromStdU16String(alerts.messages.at(i) + u' ' + alerts.advice.at(i));
    }
    std::unique_ptr<GroupedProcess> printServer_;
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

// File > Print and the preview's print button to a print server that refuses
// the job: the page is not printed, and an alert says so, naming the document,
// the printer and the server's reason. The preview is driven through its own
// print button and Qt's print dialog, as a user does.
TEST_F(MainMenuTest, PrintRefusedByTheServerIsSaidInAnAlertNamingThePrinterAndWhy)
{
    ASSERT_NO_FATAL_FAILURE(StartPrinter({"--refuse"}));
    Open("Silicon.qvdf");
    for (const unsigned command : {Cmd::kPrint, Cmd::kPrintPreview}) {
        SCOPED_TRACE(command);
        CGraphicsPane::DialogRunner() = [](QDialog& d) { return d.exec() == QDialog::Accepted; };
        if (command == Cmd::kPrint) CGraphicsPane::DialogRunner() = [](QDialog&) { return true; };
        bool pressed = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal); preview && !pressed) {
                for (QAction* action : preview->findChildren<QAction*>())
                    if (action->text() == QStringLiteral("Print")) {
                        // Queued: the print dialog it opens waits on this timer.
                        pressed = true;
                        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
                        return;
                    }
            } else if (auto* print = qobject_cast<QPrintDialog*>(modal)) {
                print->accept();
            }
        });
        user.start(50);
        AlertRecorder alerts;
        ASSERT_TRUE(frame->ExecuteCommand(command));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alerts.codes.empty(); }, ScaledMs(30000)));
        user.stop();
        EXPECT_EQ(pressed, command == Cmd::kPrintPreview);
        ASSERT_EQ(alerts.codes, std::vector<std::uint32_t>{CQVXPrintFailed::kCode});
        const QString said = Said(alerts, 0);
        for (const char* part : {"Silicon.qvdf'", "'StandIn'", "did not take the job", "not accepting jobs"})
            EXPECT_TRUE(said.contains(QLatin1String(part))) << said.toStdString();
        EXPECT_TRUE(QDir(Jobs()).isEmpty());
        EXPECT_FALSE(frame->GetGraphicsPane()->IsPrinting());
    }
}

// An option chosen in Qt's print dialog (the page set) reaches the job, which
// carries the document's name and says what it is (PDF).
TEST_F(MainMenuTest, TheJobCarriesThePrintDialogsOptionsAndTheDocumentsName)
{
    ASSERT_NO_FATAL_FAILURE(StartPrinter({}));
    Open("Silicon.qvdf");
    bool chosen = false;
    CGraphicsPane::DialogRunner() = [&](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        auto* pageSet = dialog.findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
        if (!pageSet || pageSet->count() < 2) return false;
        pageSet->setCurrentIndex(1); // odd pages
        chosen = true;
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        if (!buttons || !buttons->button(QDialogButtonBox::Ok)) return false;
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    };
    AlertRecorder alerts;
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kPrint));
    QCoreApplication::processEvents();
    ASSERT_TRUE(chosen) << "the print dialog has no page set";
    EXPECT_TRUE(alerts.codes.empty());
    QFile attributes(Jobs() + "/job-1.attributes");
    ASSERT_TRUE(attributes.open(QIODevice::ReadOnly));
    const QList<QByteArray> seen = attributes.readAll().split('\n');
    for (const char* attribute : {"page-set=odd", "document-format=application/pdf"})
        EXPECT_TRUE(seen.contains(attribute)) << attribute << " in " << seen.join(' ').toStdString();
    // The job is named after the file the crystal came from, as a print run's
    // jobs are, not after the window's title.
    EXPECT_TRUE(seen.contains("job-name=Silicon.qvdf")) << seen.join(' ').toStdString();
}

// A print server that takes the connection and never answers: File > Print
// waits with the window answering, shows that it waits, and the wait can be
// stopped; a wait that runs out is said, and Qt's dialogs are not opened on
// a server found silent (they would wait for ever).
TEST_F(MainMenuTest, ASilentPrintServerLeavesTheWindowAnsweringAndEndsInAnAlert)
{
    ASSERT_NO_FATAL_FAILURE(StartPrinter({"--silent-at-job"}));
    Open("Silicon.qvdf");
    ShowFrame();
    ASSERT_EQ(::setenv("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", "600000", 1), 0);
    int dialogs = 0;
    CGraphicsPane::DialogRunner() = [&](QDialog&) { return ++dialogs > 0; };
    int ticks = 0;
    bool waitShown = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        // The user stops the wait once the window has gone on a while.
        auto* wait = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (wait && wait->isVisible() && ticks >= 20) {
            waitShown = true;
            auto* stop = wait->findChild<QPushButton*>();
            if (stop) QTest::mouseClick(stop, Qt::LeftButton);
        }
    });
    tick.start(50);
    AlertRecorder alerts;
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kPrint));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alerts.codes.empty(); }, ScaledMs(30000)));
    EXPECT_TRUE(waitShown);
    EXPECT_GE(ticks, 20);
    ASSERT_EQ(alerts.codes, std::vector<std::uint32_t>{CQVXPrintFailed::kCode});
    EXPECT_TRUE(Said(alerts, 0).contains(QStringLiteral("'StandIn': the wait for the print server was stopped")))
        << Said(alerts, 0).toStdString();

    // The server stays silent; a short wait runs out, before any dialog.
    tick.stop();
    ASSERT_EQ(::setenv("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", QByteArray::number(ScaledMs(1000)).constData(), 1), 0);
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kPrint));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts.codes.size() == 2; }, ScaledMs(30000)));
    ASSERT_EQ(alerts.codes.size(), 2u);
    EXPECT_TRUE(Said(alerts, 1).contains(QStringLiteral("Silicon.qvdf' could not be printed on the printer 'default': "
                                                        "the print server did not answer")))
        << Said(alerts, 1).toStdString();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QDir(Jobs()).isEmpty());
    ::unsetenv("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS");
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
