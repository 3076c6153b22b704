#include "tools/StereogramErrors.h"

void ThrowCopyGraphicsFailed(int line)
{
    // The copy-graphics alert of the program, raised under its own code.
    CQVException e(2, 0, line);
    e.code = 20881;
    e.SetArguments(nullptr);
    throw e;
}
