// Shows a document frame with a toolbar of our own art, icons and labels, and
// saves a picture of it: run on an X display (QT_QPA_PLATFORM=xcb), with the
// picture's path as the argument. Not a test; for checking the look by eye.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "framework-core/Report.h"
#include "platform/PlatformInit.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/QVToolbar.h"

namespace {

// Supplies the toolbar base class with a fixed set of items. The constructor registers a
// description for each button, CreateBar then lays the items out, and CreateItemButton looks the
// descriptions up again by code.
class DemoToolbar : public CQVToolbar {
public:
    DemoToolbar()
    {
        struct Row {
            const char* code;
            const char* text;
            bool radio;
            int image;
        };
        const Row rows[] = {{"arrw", "Arrow", true, 3302}, {"move", "Move", true, 3312}, {"rota", "Rotate", true, 3316},
                            {"dist", "Distance", true, 3308}, {"angl", "Angle", true, 3301}, {"magn", "Magnify", false, 3311},
                            {"rduc", "Reduce", false, 3315}};
        std::vector<ItemDesc> descs;
        int control = 2350;
        for (const Row& r : rows) {
            ItemDesc d;
            // QVFourCC takes an array of five chars, four letters and the terminator, but the
            // table holds plain pointers; the cast restores that type. Every code in the table
            // must therefore have exactly four letters.
            d.code = QVFourCC(*reinterpret_cast<const char(*)[5]>(r.code));
            d.radio = r.radio;
            d.initiallyActive = d.code == QVFourCC("rota");
            // The radio items share one group, in which "rota" starts as the chosen one; the two
            // others go into group 1.
            d.group = r.radio ? 2818 : 1;
            d.imageId = r.image;
            // Numbered in table order, 2350 to 2356, so moving a row changes the control ids.
            d.controlId = control++;
            names_[d.code] = QString::fromLatin1(r.text);
            descs.push_back(d);
        }
        SetItemInfo(descs.data(), descs.size());
    }
    bool CreateBar(QWidget* frame, unsigned) override
    {
        setParent(frame);
        // Codes refer to the descriptions registered in the constructor. The separators "sepx" and
        // "sepf" have none.
        const InitRec items[] = {{QVFourCC("arrw"), 1}, {QVFourCC("move"), 1}, {QVFourCC("rota"), 1}, {QVFourCC("dist"), 1},
                                 {QVFourCC("angl"), 1}, {QVFourCC("sepx"), 1}, {QVFourCC("magn"), 1}, {QVFourCC("sepf"), 1},
                                 {QVFourCC("rduc"), 1}};
        SetItems(items, std::size(items), false);
        return true;
    }
    int GetBarNumber() const override { return 5410; }
    void OnDocumentModified() override {}
    // Throws std::out_of_range for a code without a row, such as a separator.
    QString GetItemText(std::uint32_t code) const override { return names_.at(code); }
    CAlphaButton* CreateItemButton(std::uint32_t code, QWidget* window) override
    {
        const ItemDesc* d = FindDesc(code);
        // A button is made only if the caller brought no window and the code has a description;
        // otherwise the base class gets the window unchanged, null included.
        if (!window && d)
            window = new CAlphaButton(d->radio ? CAlphaButton::Radio : CAlphaButton::Repeat, d->imageId, -1, 0,
                                      d->radio ? CAlphaButton::Flat : CAlphaButton::Transparent, CAlphaButton::NoText);
        return CQVToolbar::CreateItemButton(code, window);
    }

private:
    std::map<std::uint32_t, QString> names_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QVPlatformInit();
    SetQuietMode(true);
    auto prefs = CPreferences::Recreate(true);
    // Set before the toolbar is created, so that its buttons are built with the large size already
    // chosen.
    prefs->ToolbarLarge.Set(true);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("toolbar-demo.png");

    CQVDocWnd frame;
    frame.setWindowTitle(QStringLiteral("Zephyrolancia"));
    auto* bar = new DemoToolbar;
    if (!frame.CreateToolbar(bar)) return 1;
    auto* body = new QLabel(QStringLiteral("pattern"));
    body->setAlignment(Qt::AlignCenter);
    frame.setCentralWidget(body);
    // The optional second argument is the frame's width, for looking at the bar when space is
    // short.
    frame.resize(argc > 2 ? std::atoi(argv[2]) : 520, 220);
    frame.show();
    // Grabbing has to wait for the event loop: the 600 ms give the frame time to be laid out and
    // painted before its picture is taken.
    QTimer::singleShot(600, [&] {
        frame.grab().save(out);
        std::printf("saved %s\n", qPrintable(out));
        app.quit();
    });
    return app.exec();
}
