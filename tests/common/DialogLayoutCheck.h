// The layout every shown dialog must have: each visible control inside the
// dialog with a margin to its edges (kDialogEdgeMargin), at least 8 x 8 pixels, no two controls overlapping (unless one
// holds the other), a label that does not wrap, a radio button and a check
// box show their whole text, and a table (or a tree with column titles) shows
// every column, each as wide as its title, without scrolling sideways (where
// the screen is wide enough).
// And the dialog classes of the source tree, so that a layer's layout test
// sees every dialog of the layer.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTreeView>

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "toolkit/ControlId.h"

// The least distance of a control from the dialog's edges: one closer looks
// cut off by the frame.
inline constexpr int kDialogEdgeMargin = 4;

// The dialog's visible controls, after checking them.
inline std::vector<QWidget*> ExpectControlsLaidOut(QDialog& dialog)
{
    const QRect inner = dialog.rect().adjusted(kDialogEdgeMargin, kDialogEdgeMargin, -kDialogEdgeMargin,
                                               -kDialogEdgeMargin);
    std::vector<QWidget*> controls;
    auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()); };
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        const int id = QVControlId(w);
        if (id == kNoControlId || !w->isVisibleTo(&dialog)) continue;
        controls.push_back(w);
        EXPECT_TRUE(inner.contains(rectOf(w))) << id << " touches or crosses the dialog's edge";
        EXPECT_GE(w->width(), 8) << id;
        EXPECT_GE(w->height(), 8) << id;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << id;
        }
        // A radio button or check box narrower than its size hint cuts its text.
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width())
                << id << " " << qobject_cast<QAbstractButton*>(w)->text().toStdString();
        }
        // A table, or a tree with column titles.
        const QHeaderView* header = nullptr;
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (auto* grid = qobject_cast<QTableView*>(w)) header = grid->horizontalHeader();
        if (auto* tree = qobject_cast<QTreeView*>(w); tree && !tree->isHeaderHidden()) header = tree->header();
        if (header && view->model()) {
            int sum = 0;
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c)) continue;
                sum += header->sectionSize(c);
                const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
                if (!title.isEmpty()) {
                    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title))
                        << id << " column " << c << " " << title.toStdString();
                }
            }
            // Unless the dialog already takes the screen's whole width.
            const QScreen* screen = dialog.screen();
            if (!screen || dialog.frameGeometry().width() < screen->availableGeometry().width()) {
                EXPECT_LE(sum, view->viewport()->width()) << id << ": the columns need scrolling";
            }
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i])) continue;
            EXPECT_FALSE(rectOf(controls[i]).intersects(rectOf(controls[j])))
                << QVControlId(controls[i]) << " " << QVControlId(controls[j]);
        }
    return controls;
}

// The class of the object, as the source names it.
inline std::string ClassNameOf(const QDialog& dialog)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(dialog).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(dialog).name();
    std::free(name);
    return out;
}

// The dialogs the headers of `folders` declare and the program shows: every
// class derived from a Qt dialog, directly or through classes of the tree,
// that no other dialog class derives from (a base such as the single-value
// dialog is checked through the dialogs made of it).
inline std::set<std::string> DialogClassesIn(std::initializer_list<const char*> folders)
{
    namespace fs = std::filesystem;
    const fs::path source = ZP_SOURCE_DIR;
    // class -> its base list, over every layer with windows; and where each is declared.
    std::map<std::string, std::string> bases;
    std::map<std::string, std::string> folderOf;
    const std::regex declaration(R"(\bclass\s+(\w+)\s*(?:final\s*)?:\s*([^{;]*)\{)");
    for (const char* layer : {"platform", "framework", "graphics", "toolkit", "tools", "diffraction", "app"}) {
        for (const auto& entry : fs::directory_iterator(source / layer)) {
            if (entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            const std::string header = text.str();
            for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
                 it != std::sregex_iterator(); ++it) {
                bases[(*it)[1]] = (*it)[2];
                folderOf[(*it)[1]] = layer;
            }
        }
    }
    std::set<std::string> dialogs = {"QDialog",          "QFileDialog",         "QColorDialog",    "QFontDialog",
                                     "QInputDialog",     "QMessageBox",         "QProgressDialog", "QPrintDialog",
                                     "QPageSetupDialog", "QPrintPreviewDialog", "QWizard"};
    std::set<std::string> isBase;
    const std::regex word(R"(\w+)");
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [name, list] : bases) {
            if (dialogs.count(name)) continue;
            for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator(); ++it) {
                if (!dialogs.count(it->str())) continue;
                dialogs.insert(name);
                grew = true;
                break;
            }
        }
    }
    for (const auto& [name, list] : bases) {
        if (!dialogs.count(name)) continue;
        for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator(); ++it)
            isBase.insert(it->str());
    }
    std::set<std::string> out;
    for (const auto& [name, folder] : folderOf) {
        if (!dialogs.count(name) || isBase.count(name)) continue;
        for (const char* wanted : folders)
            if (folder == wanted) out.insert(name);
    }
    return out;
}
