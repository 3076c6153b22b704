/*
 * Exports a crystal by storing the source pointers and running the object's Write, aborting the
 * file on any exception; import always reports failure.
 */
#include "files/TextListingFile.h"

#include "framework-core/FileExceptions.h"

bool CZPTextListingFile::Import(CCrystal*, CPlotSettings*, CWindowState*, int) { return false; }

bool CZPTextListingFile::Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState*, int)
{
    if (!crystal) return false;
    try {
        if (!GetStream() || hFile == hFileNull) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
        // Write takes no arguments, so the sources reach it through these members.
        crystal_ = crystal;
        settings_ = settings;
        Write();
        return true;
    } catch (CQVXFile& e) {
        // A listing cut short must not replace a good file.
        Abort();
        e.Report();
        return false;
    } catch (...) {
        Abort();
        throw;
    }
}
