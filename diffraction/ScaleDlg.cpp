#include "diffraction/ScaleDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Spec CScaleDlg::kSpec = {
    5370, "Scale", 2103, "%.0f", CPlotSettings::kMinScale, CPlotSettings::kMaxScale, &CPlotSettings::scale,
    &QVMsgChangeScale, "Direct scale:", "pixel-Å", nullptr, 0, 0,
};

CScaleDlg::CScaleDlg(QWidget* parent) : CSingleValueDlg(kSpec, parent) {}
