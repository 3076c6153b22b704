// The file that a run over several files is working on. While a subject is
// open, an alert whose texts do not name that file already begins its
// message with the file's name, so that the user can tell which one of the
// files failed. Subjects nest; the innermost one counts.
#pragma once
#include <string>

class CQVException;

class CAlertSubject {
public:
    explicit CAlertSubject(std::u16string path);
    ~CAlertSubject();
    CAlertSubject(const CAlertSubject&) = delete;
    CAlertSubject& operator=(const CAlertSubject&) = delete;

    // The path of the innermost open subject; empty when none is open.
    static std::u16string Current();
    // Begins the alert's message with the subject's file name ("name: ")
    // unless its message or advice names the file already.
    static void NameIn(CQVException& e);

private:
    std::u16string previous_;
};
