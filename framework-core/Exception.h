// The root of every error the program raises, and the framework's and the
// engine's exception families.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <string>
#include <utility>

#include "framework-core/FormatArg.h"

class CQVException : public std::exception {
public:
    static constexpr std::uint32_t kCode = 20481;
    enum Field { kTitle = 0, kMessage, kAdvice, kButton1, kButton2, kDefaultButton, kFieldCount };

    CQVException();
    // The throwing constructor: the text is formatted now, with these arguments.
    template <class... A>
    requires(!(std::is_same_v<std::decay_t<A>, FormatArgs> || ...))
        CQVException(unsigned severity, unsigned win32Error, int line, A&&... args)
        : CQVException(severity, win32Error, line, MakeFormatArgs(std::forward<A>(args)...))
    {}
    CQVException(unsigned severity, unsigned win32Error, int line, const FormatArgs& args);
    CQVException(const CQVException&) = default;
    CQVException& operator=(const CQVException&) = default;
    ~CQVException() override = default;

    // Empties the fields and the code line, then formats the text of `code`
    // (null: the text is used without printf formatting).
    void SetArguments(const FormatArgs* args);

    // Shows the exception once and tells the caller whether to go on.
    bool Report();

    static int SplitFields(std::u16string_view text, int count, std::u16string* fields);
    // Anything caught as a standard exception, as a CQVException.
    static CQVException FromCException(const std::exception* e, unsigned severity);

    const std::u16string& Title() const { return fields[kTitle]; }
    const std::u16string& Message() const { return fields[kMessage]; }
    const std::u16string& Advice() const { return fields[kAdvice]; }

    std::uint32_t code = kCode;
    std::uint32_t win32Error = 0;
    std::uint32_t severity = 0;
    std::int32_t line = 0;
    bool reported = false;
    std::array<std::u16string, kFieldCount> fields;
    std::u16string codeLine;
    bool* suppressFlag = nullptr;

protected:
    virtual void Format(const FormatArgs* args);
};

// Declares an exception class: its base, its code, and constructors that
// format the text of its own code with the thrower's arguments.
#define QV_DECLARE_EXCEPTION(Name, Base, Code)                                                                         \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        static constexpr std::uint32_t kCode = Code;                                                                   \
        Name() { code = kCode; }                                                                                       \
        template <class... A>                                                                                          \
        requires(!(std::is_same_v<std::decay_t<A>, FormatArgs> || ...))                                                \
            Name(unsigned severity, unsigned win32Error, int line, A&&... args)                                        \
            : Name(severity, win32Error, line, MakeFormatArgs(std::forward<A>(args)...))                               \
        {}                                                                                                             \
        Name(unsigned severity, unsigned win32Error, int line, const FormatArgs& args)                                 \
            : Base(severity, win32Error, line, args)                                                                   \
        {                                                                                                              \
            code = kCode;                                                                                              \
            SetArguments(&args);                                                                                       \
        }                                                                                                              \
    }

// Raises an exception of class E with the source line of the throw.
template <class E, class... A>
[[noreturn]] void QVThrow(unsigned severity, unsigned win32Error, int line, A&&... args)
{
    throw E(severity, win32Error, line, std::forward<A>(args)...);
}

QV_DECLARE_EXCEPTION(CQVXUnknown, CQVException, 20481);
QV_DECLARE_EXCEPTION(CQVXUnimplemented, CQVXUnknown, 20582);
QV_DECLARE_EXCEPTION(CQVXMemory, CQVException, 20484);
QV_DECLARE_EXCEPTION(CQVXAllocationFailed, CQVXMemory, 20583);
QV_DECLARE_EXCEPTION(CQVXOutOfMemory, CQVXMemory, 20584);
QV_DECLARE_EXCEPTION(CQVXWinAPI, CQVException, 20488);
QV_DECLARE_EXCEPTION(CQVXGDIPlus, CQVXWinAPI, 20489);
QV_DECLARE_EXCEPTION(CQVXProduct, CQVException, 20486);
QV_DECLARE_EXCEPTION(CQVXMain, CQVXProduct, 20780);
QV_DECLARE_EXCEPTION(CQVXAppInit, CQVXMain, 20782);
QV_DECLARE_EXCEPTION(CQVXAbortAppInit, CQVXMain, 20781);
QV_DECLARE_EXCEPTION(CQVXNoNewApp, CQVXMain, 20797);
QV_DECLARE_EXCEPTION(CQVXFile, CQVException, 20483);
QV_DECLARE_EXCEPTION(CQVXFileASFNotOpen, CQVXFile, 21083);
QV_DECLARE_EXCEPTION(CQVXFloatEdit, CQVXProduct, 21180);
QV_DECLARE_EXCEPTION(CQVXFloatSyntax, CQVXFloatEdit, 21182);
QV_DECLARE_EXCEPTION(CQVXFloatRange, CQVXFloatEdit, 21181);
QV_DECLARE_EXCEPTION(CQVXUtilities, CQVXProduct, 21580);
QV_DECLARE_EXCEPTION(CQVXBadPath, CQVXUtilities, 21581);
QV_DECLARE_EXCEPTION(CQVXBadURL, CQVXUtilities, 21582);
QV_DECLARE_EXCEPTION(CQVXCantCreateMutex, CQVXUtilities, 21583);
QV_DECLARE_EXCEPTION(CQVXInvalidMatrix, CQVXUtilities, 21585);
QV_DECLARE_EXCEPTION(CQVXPreferences, CQVXProduct, 21380);
QV_DECLARE_EXCEPTION(CQVXBadPrefs, CQVXPreferences, 21381);
QV_DECLARE_EXCEPTION(CQVXBadPrefsVersion, CQVXPreferences, 21383);
QV_DECLARE_EXCEPTION(CQVXZPEngine, CQVXProduct, 22738);
QV_DECLARE_EXCEPTION(CQVXDiffractNoASF, CQVXZPEngine, 22740);
QV_DECLARE_EXCEPTION(CQVXDiffractNoReflDmin, CQVXZPEngine, 22741);
QV_DECLARE_EXCEPTION(CQVXDiffractTempReflErr, CQVXZPEngine, 22742);
QV_DECLARE_EXCEPTION(CQVXLotsOfRefs, CQVXZPEngine, 22743);
// The resolution had to be coarsened to keep the list within the record
// budget. Arguments: the d-min used and the one asked for, as texts.
QV_DECLARE_EXCEPTION(CQVXDiffractDminRaised, CQVXZPEngine, 22744);
// CQVXLotsOfRefs after such a coarsening. Arguments: millions, the d-min
// used and the one asked for.
QV_DECLARE_EXCEPTION(CQVXLotsOfRefsDminRaised, CQVXZPEngine, 22745);
// Nothing but the origin lies inside the sphere that the wavelength allows.
// Arguments: half the wavelength and the wavelength, as texts.
QV_DECLARE_EXCEPTION(CQVXDiffractNoReflWavelength, CQVXZPEngine, 22746);
