#include "framework-core/StringTable.h"
#include "resources/StringTableData.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every area keeps its texts in its own file; an id given twice would make one
// of them unreachable without any other sign.
TEST(StringTable, IdsAreUniqueAndLoad)
{
    std::map<std::uint32_t, int> seen;
    for (std::size_t i = 0; i < kStringRowCount; ++i) ++seen[kStringRows[i].id];
    for (const auto& [id, count] : seen)
        EXPECT_EQ(count, 1) << "string id " << id << " is defined " << count << " times";
    EXPECT_EQ(Utf16ToUtf8(LoadResString(1201)), "Message from Zephyrolancia");
    EXPECT_TRUE(LoadResString(999999).empty());
    EXPECT_FALSE(HasResString(999999));
}

} // namespace
