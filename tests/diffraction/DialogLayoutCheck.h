// The layout every shown dialog must have: each visible control inside the
// dialog and at least 8 x 8 pixels, no two controls overlapping (unless one
// holds the other), a label that does not wrap, a radio button and a check
// box show their whole text, and a table shows every column, each as wide as
// its title, without scrolling sideways (where the screen is wide enough).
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

#include <vector>

#include "toolkit/ControlId.h"

// The dialog's visible controls, after checking them.
inline std::vector<QWidget*> ExpectControlsLaidOut(QDialog& dialog)
{
    std::vector<QWidget*> controls;
    auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()); };
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        const int id = QVControlId(w);
        if (id == kNoControlId || !w->isVisibleTo(&dialog)) continue;
        controls.push_back(w);
        EXPECT_TRUE(dialog.rect().contains(rectOf(w))) << id;
        EXPECT_GE(w->width(), 8) << id;
        EXPECT_GE(w->height(), 8) << id;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << id;
        }
        // A radio button or check box narrower than its size hint cuts its text.
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << id << " " << qobject_cast<QAbstractButton*>(w)->text().toStdString();
        }
        if (auto* table = qobject_cast<QTableView*>(w); table && table->model()) {
            const QHeaderView* header = table->horizontalHeader();
            int sum = 0;
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c)) continue;
                sum += header->sectionSize(c);
                const QString title = table->model()->headerData(c, Qt::Horizontal).toString();
                if (!title.isEmpty()) {
                    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title))
                        << id << " column " << c << " " << title.toStdString();
                }
            }
            // Unless the dialog already takes the screen's whole width.
            const QScreen* screen = dialog.screen();
            if (!screen || dialog.frameGeometry().width() < screen->availableGeometry().width()) {
                EXPECT_LE(sum, table->viewport()->width()) << id << ": the columns need scrolling";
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
