// Preference values: registry forms, load results, checksums, accessors and
// their locks.
#include "PrefTestEnv.h"

#include <QStandardPaths>
#include <QtEndian>

#include <atomic>
#include <set>
#include <thread>

using QVGraphics::CColor;

namespace {

using ColorDeque = std::deque<CColor>;
using FilterRec = QVFileDialogFilterSelRec;
using ItemRec = QVToolbarInitRec;
using Filters = CPrefArray<FilterRec, std::vector<FilterRec>>;
using Toolbar = CPrefArray<ItemRec, std::vector<ItemRec>>;

// Fixture for single preference values. RoundTrip sends a value through the store and back with
// two separate objects, so what is loaded can only have come from the stored bytes.
class PrefValueTest : public PrefTest {
protected:
    // Saves `value` under `name`, checks the stored registry form, and loads
    // it back into a fresh value of the type.
    template <class V, class T>
    void RoundTrip(const QString& name, const T& value, const RegValue& form)
    {
        SCOPED_TRACE(name.toStdString());
        V saved(name, 0x0008, &store);
        saved.Set(value);
        saved.Save();
        RegValue stored;
        ASSERT_TRUE(Stored(name, &stored));
        EXPECT_EQ(stored, form);
        // The loading object has no owner. Load finds the value by its name in the user's store,
        // so none is needed.
        V loaded(name, 0x0008, nullptr);
        EXPECT_EQ(loaded.Load(), CPrefValue::kLoaded);
        EXPECT_TRUE(loaded.Get() == value);
        // The checksum is the CRC of the stored bytes (text: its UTF-16 code units).
        QByteArray bytes = form.bytes;
        // The stored form of a text keeps its characters outside form.bytes, so the bytes to check
        // are built here from the value, low byte first: 'A' gives 41 00.
        if constexpr (std::is_same_v<T, QString>)
            for (QChar c : value) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        // A path's checksum covers the full path held in memory, not the shorter token form that
        // is written to the store.
        if constexpr (std::is_same_v<T, CQVPath>)
            for (QChar c : value.path) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        EXPECT_EQ(saved.Checksum(CQVCrc32::kInitial),
                  CQVCrc32::Update(CQVCrc32::kInitial, bytes.constData(), bytes.size()));
    }

    // Owner of the values that get saved. The test framework builds a new fixture for each test,
    // so values registered in one test are not seen by the next.
    TestStore store;
};

} // namespace

// Stands outside the unnamed namespace so that the == of std::vector, which RoundTrip uses, can
// find it through the record's own type.
bool operator==(const FilterRec& a, const FilterRec& b)
{
    return a.filterKey == b.filterKey && a.filterIndex == b.filterIndex;
}
// The padding takes no part, so records that differ only there compare equal.
bool operator==(const ItemRec& a, const ItemRec& b) { return a.code == b.code && a.flags == b.flags; }

TEST_F(PrefValueTest, EveryTypeRoundTripsInItsRegistryForm)
{
    // Numbers are stored low byte first. For example -2 is FE FF FF FF, and 1.5f, whose bits are
    // 3FC00000, becomes 00 00 C0 3F. A bool takes a single byte, an enum four.
    RoundTrip<CPrefScalar<bool>>("TBool", true, Bin({1}));
    RoundTrip<CPrefScalar<bool>>("TBoolOff", false, Bin({0}));
    RoundTrip<CPrefScalar<int>>("TInt", -2, Bin({0xFE, 0xFF, 0xFF, 0xFF}));
    RoundTrip<CPrefScalar<unsigned>>("TUInt", 0x12345678u, Bin({0x78, 0x56, 0x34, 0x12}));
    RoundTrip<CPrefScalar<float>>("TFloat", 1.5f, Bin({0x00, 0x00, 0xC0, 0x3F}));
    RoundTrip<CPrefScalar<QVTypes::RulerUnits>>("TEnum", QVTypes::RulerUnits::Inches, Bin({2, 0, 0, 0}));
    RoundTrip<CPrefScalar<CColor>>("TColor", CColor(0x80112233u), Bin({0x33, 0x22, 0x11, 0x80}));
    RoundTrip<CPrefScalar<QPoint>>("TPoint", QPoint(-3, 7), Bin({0xFD, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}));
    // The rectangle is built from position and size but stored as its four edges: right is 10 + 30
    // = 40 and bottom is 20 + 40 = 60.
    RoundTrip<CPrefScalar<QRect>>("TRect", QRect(10, 20, 30, 40),
                                  Bin({10, 0, 0, 0, 20, 0, 0, 0, 40, 0, 0, 0, 60, 0, 0, 0}));
    // Eight 16-bit fields in order. The year 2024 is 07E8 and is stored as E8 07; the 789
    // milliseconds are 0315 and become 15 03.
    RoundTrip<CPrefScalar<QVSystemTime>>("TTime", QVSystemTime{2024, 5, 3, 16, 12, 34, 56, 789},
                                         Bin({0xE8, 0x07, 5, 0, 3, 0, 16, 0, 12, 0, 34, 0, 56, 0, 0x15, 0x03}));
    RoundTrip<CPrefScalar<QString>>("TText", QStringLiteral("Ab\u00C5"), RegValue::Sz(QStringLiteral("Ab\u00C5")));
    RoundTrip<CPrefScalar<QString>>("TEmptyText", QString(), RegValue::Sz(QString()));
    // A path is stored relative to the documents folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    RoundTrip<CPrefScalar<CQVPath>>("TPath", CQVPath(documents + "/crystals"),
                                    RegValue::Sz(QStringLiteral("<CSIDL_PERSONAL>./crystals")));
    // The record has six bytes of data and takes eight in the store, with the last two written as
    // zero.
    RoundTrip<Filters>("TFilters", std::vector<FilterRec>{{0xAABBCCDDu, 0x0102}},
                       Bin({0xDD, 0xCC, 0xBB, 0xAA, 0x02, 0x01, 0, 0}));
    RoundTrip<Toolbar>("TToolbar", std::vector<ItemRec>{{0x73696D75u, 1, {0, 0, 0}}, {0x70696374u, 0, {0, 0, 0}}},
                       Bin({0x75, 0x6D, 0x69, 0x73, 1, 0, 0, 0, 0x74, 0x63, 0x69, 0x70, 0, 0, 0, 0}));
    // Elements follow one another with no count in front, so the number of colours comes from the
    // length alone: 8 bytes are two colours.
    RoundTrip<CPrefArray<CColor, ColorDeque>>("TColors", ColorDeque{CColor(0xFF010203u), CColor(0x00FFFFFFu)},
                                              Bin({3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
}

TEST_F(PrefValueTest, ARectangleWhoseSizeOrPlaceDoesNotFitIsDamaged)
{
    // Left, top, right, bottom; the value holds (1, 2, 3, 4) before the load.
    struct Case {
        std::int32_t l, t, r, b;
        bool loads;
    };
    // Width and height must not be negative and each edge must lie within 16777215 of zero; the
    // last rows step one beyond that on each side in turn. An empty rectangle at the origin loads,
    // while one at INT32_MIN does not, since QRect works out its last column as left + width - 1.
    const Case cases[] = {
        {0, 0, 0, 0, true},
        {-100, -50, 800, 600, true},
        {INT32_MIN + 1, 0, INT32_MAX, 10, false},                    // wider than an int
        {0, 0, 0, INT32_MIN, false},                                 // the fuzz target's find
        {10, 0, 5, 10, false},                                       // right of its right edge
        {INT32_MIN, 0, INT32_MIN, 0, false},                         // empty, but its last column underflows
        {-5, -5, 100, INT32_MAX - 10, false},                        // a bottom edge no screen reaches
        {-5, -5, INT32_MAX, 10, false},                              // wider than an int
        {INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1, false}, // moved onto a screen, it overflows
        {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX, false},
        {-16777215, -16777215, 16777215, 16777215, true}, // the farthest edges a window may have
        {-16777216, 0, 100, 100, false},
        {0, -16777216, 100, 100, false},
        {0, 0, 16777216, 100, false},
        {0, 0, 100, 16777216, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << ", " << c.t << ", " << c.r << ", " << c.b);
        // Shifting and masking gives the four bytes of a negative edge as well: -100 is FFFFFF9C
        // and is written as 9C FF FF FF.
        Store("TRect", Bin({int(c.l & 0xFF), int((c.l >> 8) & 0xFF), int((c.l >> 16) & 0xFF), int((c.l >> 24) & 0xFF),
                            int(c.t & 0xFF), int((c.t >> 8) & 0xFF), int((c.t >> 16) & 0xFF), int((c.t >> 24) & 0xFF),
                            int(c.r & 0xFF), int((c.r >> 8) & 0xFF), int((c.r >> 16) & 0xFF), int((c.r >> 24) & 0xFF),
                            int(c.b & 0xFF), int((c.b >> 8) & 0xFF), int((c.b >> 16) & 0xFF), int((c.b >> 24) & 0xFF)}));
        CPrefScalar<QRect> v("TRect", 8, nullptr);
        // Position (1, 2) with size 2 by 2 has its right edge at 3 and its bottom edge at 4.
        v.Set(QRect(1, 2, 2, 2));
        // A refused rectangle still has the correct 16 bytes, so the result is kInconsistent and
        // not kBadSize.
        EXPECT_EQ(v.Load(), c.loads ? CPrefValue::kLoaded : CPrefValue::kInconsistent);
        const QRect r = v.Get();
        if (c.loads) {
            // Position plus size gives the stored edge, while QRect's own right() is one less. The
            // sum is made in 64 bits so that the check itself cannot overflow: -100 + 900 = 800.
            EXPECT_EQ(std::int64_t(r.x()) + r.width(), c.r);
            EXPECT_EQ(std::int64_t(r.y()) + r.height(), c.b);
        } else {
            EXPECT_EQ(r, QRect(1, 2, 2, 2));
        }
    }
}

TEST_F(PrefValueTest, LoadResults)
{
    // Every case starts from a value holding 7 (or its array/text equivalent).
    struct Case {
        const char* what;
        RegValue stored;
        int scalarResult; // for a 4-byte scalar
    };
    // The type is judged before the size. A dword is refused although it also holds four bytes,
    // and a text is reported as inconsistent, not as wrongly sized.
    const Case cases[] = {
        {"a 4-byte value stored as a dword is damaged", RegValue::Dword(9), CPrefValue::kInconsistent},
        {"three bytes are the wrong size", Bin({9, 0, 0}), CPrefValue::kBadSize},
        {"five bytes are the wrong size", Bin({9, 0, 0, 0, 0}), CPrefValue::kBadSize},
        {"an empty binary value is the wrong size", Bin({}), CPrefValue::kBadSize},
        {"a text is damaged for a binary value", RegValue::Sz("9"), CPrefValue::kInconsistent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store("TInt", c.stored);
        CPrefScalar<int> v("TInt", 8, nullptr);
        v.Set(7);
        EXPECT_EQ(v.Load(), c.scalarResult);
        // A load that fails leaves the value in memory as it was, so a default set beforehand
        // survives damaged data.
        EXPECT_EQ(v.Get(), 7);
    }
    CPrefScalar<int> absent("NotThere", 8, nullptr);
    absent.Set(7);
    // A name that is not in the store has a result of its own, which lets a caller tell it from
    // damaged data.
    EXPECT_EQ(absent.Load(), CPrefValue::kMissing);
    EXPECT_EQ(absent.Get(), 7);

    // A colour deque stored with 10 bytes keeps every element it held.
    Store("TColors", Bin({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    CPrefArray<CColor, ColorDeque> colours("TColors", 8, nullptr);
    colours.Set(ColorDeque{CColor(0xFF0000FFu), CColor(0xFF00FF00u)});
    // Ten bytes would make two colours with two bytes left over. The whole value is refused; the
    // two complete colours are not taken.
    EXPECT_EQ(colours.Load(), CPrefValue::kBadSize);
    EXPECT_EQ(colours.Get(), (ColorDeque{CColor(0xFF0000FFu), CColor(0xFF00FF00u)}));

    // An array saved empty is stored as an empty binary value, which loads as missing.
    Filters filters("TFilters", 8, &store);
    filters.Save();
    RegValue stored;
    ASSERT_TRUE(Stored("TFilters", &stored));
    EXPECT_EQ(stored, Bin({}));
    // The same empty binary value is kBadSize for the scalar above, since a scalar needs its exact
    // size.
    EXPECT_EQ(filters.Load(), CPrefValue::kMissing);

    // Texts: an expandable text loads unexpanded, the empty text loads, a NUL
    // inside the stored text or another type is inconsistent and keeps the value.
    struct TextCase {
        RegValue stored;
        int result;
        QString after;
    } texts[] = {
        {RegValue::ExpandSz("$HOME/x"), CPrefValue::kLoaded, "$HOME/x"},
        {RegValue::Sz(""), CPrefValue::kLoaded, ""},
        {RegValue::Sz(QString("ab") + QChar(0) + "c"), CPrefValue::kInconsistent, "old"},
        {Bin({0x41, 0}), CPrefValue::kInconsistent, "old"},
        {RegValue::MultiSz({"a"}), CPrefValue::kInconsistent, "old"},
    };
    for (const TextCase& t : texts) {
        Store("TText", t.stored);
        // Built anew for each case and set to "old", so the result of one load cannot hide a
        // failure of the next.
        CPrefScalar<QString> text("TText", 8, nullptr);
        text.Set("old");
        EXPECT_EQ(text.Load(), t.result);
        EXPECT_EQ(text.Get(), t.after);
    }
}

TEST_F(PrefValueTest, APathWhoseFolderTokenCannotBeExpandedIsInconsistent)
{
    // The desktop token is one that ExpandFolderToken does not accept. The load must then keep the
    // old path and not take over the raw token text.
    Store("TPath", RegValue::Sz("<CSIDL_DESKTOP>./x"));
    CPrefScalar<CQVPath> path("TPath", 8, nullptr);
    path.Set(CQVPath("/old"));
    EXPECT_EQ(path.Load(), CPrefValue::kInconsistent);
    EXPECT_EQ(path.Get().path, "/old");
    // A stored path without a token is accepted and made canonical on loading, so ".." cancels
    // "plain".
    Store("TPath", RegValue::Sz("/plain/../folder"));
    EXPECT_EQ(path.Load(), CPrefValue::kLoaded);
    EXPECT_EQ(path.Get().path, "/folder");
}

TEST_F(PrefValueTest, TextsAreStoredUpToTheirFirstNul)
{
    CPrefScalar<QString> text("TText", 8, &store);
    // The NUL is appended as a character because a literal containing it would already be cut when
    // converted.
    text.Set(QString("ab") + QChar(0) + "cd");
    text.Save();
    RegValue stored;
    ASSERT_TRUE(Stored("TText", &stored));
    EXPECT_EQ(stored, RegValue::Sz("ab"));
    CPrefScalar<QString> plain("Plain", 8, nullptr);
    plain.Set("ab");
    // The checksum must end at the same NUL as the stored text; otherwise a value and its own
    // stored form would give different checksums.
    EXPECT_EQ(text.Checksum(CQVCrc32::kInitial), plain.Checksum(CQVCrc32::kInitial));
}

TEST_F(PrefValueTest, PaddingBytesReachNeitherTheStoreNorTheChecksum)
{
    // Two toolbar records that differ only in their padding are the same value.
    Toolbar clean("TToolbar", 0x0058, &store), dirty("TDirty", 0x0058, &store);
    clean.Set({ItemRec{0x61727277u, 1, {0, 0, 0}}});
    // The fill bytes imitate memory that was never cleared. Were they counted, the same toolbar
    // could give a different checksum each time.
    dirty.Set({ItemRec{0x61727277u, 1, {0xCD, 0xCD, 0xCD}}});
    EXPECT_EQ(clean.Checksum(CQVCrc32::kInitial), dirty.Checksum(CQVCrc32::kInitial));
    dirty.Save();
    RegValue stored;
    ASSERT_TRUE(Stored("TDirty", &stored));
    // The three padding bytes are written as zero whatever the record held.
    EXPECT_EQ(stored, Bin({0x77, 0x72, 0x72, 0x61, 1, 0, 0, 0}));
}

TEST_F(PrefValueTest, EmptyValuesLeaveTheChecksumUnchanged)
{
    CPrefArray<CColor, ColorDeque> colours("C", 8, nullptr);
    Toolbar toolbar("T", 8, nullptr);
    CPrefScalar<QString> text("S", 8, nullptr);
    CPrefScalar<CQVPath> path("P", 8, nullptr);
    // An empty value contributes no bytes, so the running checksum has to come back as it went in.
    // Three starting values are tried because a wrong result could agree with one of them by
    // chance.
    for (std::uint32_t crc : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        EXPECT_EQ(colours.Checksum(crc), crc);
        EXPECT_EQ(toolbar.Checksum(crc), crc);
        EXPECT_EQ(text.Checksum(crc), crc);
        EXPECT_EQ(path.Checksum(crc), crc);
    }
}

TEST_F(PrefValueTest, InitialValuesCountsAndSizes)
{
    // The constructor without flags gives 0x0008. A colour starts as opaque black, not as zero,
    // which would be fully transparent.
    CPrefScalar<CColor> colour("C", &store);
    EXPECT_EQ(colour.Get().argb, 0xFF000000u);
    EXPECT_EQ(colour.Flags(), 0x0008);
    EXPECT_EQ(CPrefScalar<QPoint>("P", 8, nullptr).Get(), QPoint(0, 0));
    EXPECT_EQ(CPrefScalar<QRect>("R", 8, nullptr).Get(), QRect());
    EXPECT_TRUE(CPrefScalar<QString>("S", 8, nullptr).Get().isEmpty());

    // A path can be built from its owner alone and then brings its own name and flags.
    const CPrefScalar<CQVPath> folder(nullptr);
    EXPECT_EQ(folder.Name(), "LastVisitedFolder");
    EXPECT_EQ(folder.Flags(), 0x0010);

    store.CustomColors.Set(ColorDeque(3));
    const struct {
        // A reference, so the temporaries in the table live as long as the table does, because
        // they are bound directly in its braces. Copying the rows into a container would leave the
        // references dangling.
        const CPrefValue& value;
        std::uint32_t size, count;
    } sizes[] = {
        {CPrefScalar<bool>("B", 8, nullptr), 1, 1},
        {CPrefScalar<float>("F", 8, nullptr), 4, 1},
        {CPrefScalar<QString>("S", 8, nullptr), 4, 1},
        {CPrefScalar<CQVPath>("P", 8, nullptr), 4, 1},
        {CPrefScalar<QPoint>("P", 8, nullptr), 8, 1},
        {CPrefScalar<QRect>("R", 8, nullptr), 16, 1},
        {CPrefScalar<QVSystemTime>("T", 8, nullptr), 16, 1},
        {store.ToolbarState, 8, 0},
        {store.LastFileType, 8, 0},
        {store.CustomColors, 4, 3},
    };
    for (const auto& s : sizes) {
        // The size is that of one element, and the count tells how many there are. A text or path
        // reports 4 and 1 even when empty, while an empty array reports a count of 0.
        EXPECT_EQ(s.value.GetElementSize(), s.size) << s.value.Name().toStdString();
        EXPECT_EQ(s.value.GetCount(), s.count) << s.value.Name().toStdString();
    }
    EXPECT_EQ(store.ToolbarState.GetCount(), 0u);
}

TEST_F(PrefValueTest, ColourElementsGrowWithOpaqueBlack)
{
    CPrefArray<CColor, ColorDeque> colours("C", 8, nullptr);
    // Even reading beyond the end grows the deque: asking for index 5 of an empty one creates
    // elements 0 to 5, all opaque black.
    EXPECT_EQ(colours.ElementAt(5).argb, 0xFF000000u);
    EXPECT_EQ(colours.GetCount(), 6u);
    colours.SetElementAt(2, CColor(0xFF123456u));
    EXPECT_EQ(colours.ElementAt(2).argb, 0xFF123456u);
    EXPECT_EQ(colours.GetCount(), 6u);
    // Writing index 7 into six elements also creates index 6, which gets the same black filling.
    colours.SetElementAt(7, CColor(0xFF654321u));
    EXPECT_EQ(colours.GetCount(), 8u);
    EXPECT_EQ(colours.ElementAt(6).argb, 0xFF000000u);
}

TEST_F(PrefValueTest, ClearKeepsOrFreesTheStorage)
{
    Filters filters("F", 8, nullptr);
    filters.Set(std::vector<FilterRec>(10));
    filters.Clear(false);
    EXPECT_TRUE(filters.IsEmpty());
    // At least, not exactly, since a vector may reserve more than it was asked for.
    EXPECT_GE(filters.Capacity(), 10u);
    filters.Set(std::vector<FilterRec>(10));
    filters.Clear(true);
    EXPECT_TRUE(filters.IsEmpty());
    EXPECT_EQ(filters.Capacity(), 0u);
}

TEST_F(PrefValueTest, CopiesAreDetachedAndAssignmentCopiesTheValueOnly)
{
    // The number of registered values is the reference for the rest of the test: neither a copy
    // nor an assignment may change it.
    const std::size_t registered = store.Values().size();
    {
        // The copy takes over name, flags and value but not the owner. Its destruction at the end
        // of the block must therefore not remove the original from the store's list.
        CPrefScalar<unsigned> copy(store.UpdateCheckInterval);
        EXPECT_EQ(copy.Owner(), nullptr);
        EXPECT_EQ(copy.Name(), "UpdateCheckInterval");
        EXPECT_EQ(copy.Flags(), 0x001C);
        EXPECT_EQ(store.Values().size(), registered);
    }
    EXPECT_EQ(store.Values().size(), registered);

    // A temporary assigned to a store member: the member keeps its own name,
    // flags and place in the list, and takes only the value.
    {
        CPrefScalar<bool> temporary("ShowToolbar", 0, nullptr);
        temporary.Set(false);
        // Set to true first, so that the false seen afterwards can only come from the assignment.
        store.ToolbarVis.Set(true);
        store.ToolbarVis = temporary;
    }
    EXPECT_FALSE(store.ToolbarVis.Get());
    EXPECT_EQ(store.ToolbarVis.Name(), "ToolbarVis");
    EXPECT_EQ(store.ToolbarVis.Flags(), 0x0058);
    EXPECT_EQ(store.ToolbarVis.Owner(), &store);
    EXPECT_EQ(store.Values().size(), registered);
    EXPECT_EQ(store.Find(u"ToolbarVis"), &store.ToolbarVis);
    EXPECT_EQ(store.Find(u"ShowToolbar"), nullptr);

    // Destroying a registered value leaves the others in their order.
    auto* extra = new CPrefScalar<int>("Extra", 8, &store);
    EXPECT_EQ(store.Values().back(), extra);
    delete extra;
    EXPECT_EQ(store.Values().size(), registered);
    EXPECT_EQ(store.Values().back(), &store.DontInitPalettes);
}

TEST_F(PrefValueTest, ReadersNeverSeeAHalfWrittenValue)
{
    // Writers replace a text (a new buffer each time) while a reader
    // checksums it and copies it out: every checksum must be that of one of
    // the texts written, and no read may touch a freed buffer.
    CPrefScalar<QString> text("T", 8, &store);
    const QStringList texts = {QString(3, u'a'), QString(300, u'b'), QString(3000, u'c')};
    // The checksums of the three texts. Any other result means that a reader saw a mixture of two.
    std::set<std::uint32_t> valid;
    for (const QString& t : texts) {
        CPrefScalar<QString> probe("P", 8, nullptr);
        probe.Set(t);
        valid.insert(probe.Checksum(CQVCrc32::kInitial));
    }
    // Done before the writers start, because the first read might otherwise find the empty text,
    // whose checksum is not in the set.
    text.Set(texts[0]);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            // Each write builds a new string. Passing texts[n] itself would only share its buffer,
            // which the list keeps alive, so no buffer would be freed under the reader. Adding w
            // starts the two writers on different texts.
            for (int i = 0; !stop; ++i) text.Set(QString(texts[(i + w) % 3].size(), texts[(i + w) % 3].at(0)));
        });
    }
    int bad = 0;
    for (int i = 0; i < 20000; ++i) {
        if (!valid.count(text.Checksum(CQVCrc32::kInitial))) ++bad;
        if (!texts.contains(text.Get())) ++bad;
    }
    // The writers loop until they see this flag, so it must be set before joining, and they must
    // be joined before the vector goes, since destroying a running std::thread ends the program.
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(bad, 0);
}
