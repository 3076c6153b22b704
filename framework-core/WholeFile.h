// CWholeFile: a file that takes the place of its target only once written
// whole. Where the folder cannot take the new file beside the target, the
// open fails rather than writing the old file over in place, which a full
// disk or a kill would leave cut short.
#pragma once
#include "framework-core/StdioFile.h"

class CWholeFile : public CFile {
protected:
    bool WritesInPlaceWhenFolderIsLocked() const override { return false; }
};
