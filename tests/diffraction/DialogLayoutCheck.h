// The layout every shown dialog must have: each visible control inside the
// dialog and at least 8 x 8 pixels, no two controls overlapping (unless one
// holds the other), and a label that does not wrap shows its whole text.
#pragma once
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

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
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i])) continue;
            EXPECT_FALSE(rectOf(controls[i]).intersects(rectOf(controls[j])))
                << QVControlId(controls[i]) << " " << QVControlId(controls[j]);
        }
    return controls;
}
