/*
 * Checks that an error's alert text gains a file name prefix from the innermost open
 * CAlertSubject, by reporting errors under a recorder while subjects nest and unwind.
 */
#include "AlertRecorder.h"
#include "framework-core/AlertSubject.h"
#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/Report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The message an alert shows for an error raised while the subjects are open.
std::u16string Shown(CQVException&& e)
{
    AlertRecorder alerts;
    e.Report();
    // With nothing recorded the result is empty, since back() on an empty container is undefined.
    return alerts.messages.empty() ? std::u16string() : alerts.messages.back();
}

TEST(AlertSubject, AnAlertNamesTheFileOfItsRunUnlessItDoesAlready)
{
    EXPECT_EQ(Shown(CQVXFile(2, 0, __LINE__)), u"A file system error (   0) has occurred.");
    {
        CAlertSubject outer(u"/data/run/photo.png");
        EXPECT_EQ(CAlertSubject::Current(), u"/data/run/photo.png");
        // Only the last path component becomes the prefix, though Current() holds the full path.
        EXPECT_EQ(Shown(CQVXFile(2, 0, __LINE__)), u"photo.png: A file system error (   0) has occurred.");
        // A text that names the file keeps its own words.
        const std::u16string named = Shown(CQVXFileCantOpen(2, 13, __LINE__, std::u16string(u"/data/run/photo.png"),
                                                            std::u16string(u"Permission denied")));
        // The colon matters: the name may appear within the text, just not as a prefix.
        EXPECT_EQ(named.find(u"photo.png:"), std::u16string::npos);
        {
            CAlertSubject inner(u"second.qvdf");
            EXPECT_EQ(Shown(CQVXFile(2, 0, __LINE__)), u"second.qvdf: A file system error (   0) has occurred.");
        }
        // Closing the inner subject uncovers the outer path instead of clearing it.
        EXPECT_EQ(CAlertSubject::Current(), u"/data/run/photo.png");
    }
    EXPECT_TRUE(CAlertSubject::Current().empty());
}

} // namespace
