/*
 * Checks how reflexions are put in order and how symmetry multiplies a direction. The sorts leave
 * the records where they are and produce index lists; SortReflexionIndices fills the caller's
 * list, while SortVisibleReflexions stores its result in shared state that GetVisibleReflexions
 * reads. Tests of that shared list therefore call the sort before each read, and one runs writers
 * and a reader at the same time. The symmetry tests set the cell, then the space group, then the
 * orientation, before asking for equivalent directions.
 */
#include "crystallography/ReflexionOrder.h"

#include "CellMetric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

namespace {

using Rec = CCrystal::ReflexionRec;

Rec Make(int h, int k, int l, float dStar = 0.0f, float intensity = 0.0f, bool visible = false)
{
    Rec r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.dStar = dStar;
    r.intensity = intensity;
    r.visible = visible;
    return r;
}

std::vector<std::int32_t> Sorted(const std::vector<Rec>& refs, std::int32_t key)
{
    // The stray 99 shows that the call replaces the caller's list and does not append to it.
    std::vector<std::int32_t> idx = {99};
    SortReflexionIndices(refs.data(), static_cast<std::int32_t>(refs.size()), key, idx);
    return idx;
}

TEST(SortReflexionIndices, EachKey)
{
    const std::vector<Rec> refs = {
        Make(1, 0, 0, 0.25f, 10.0f),  // 0
        Make(0, 1, 0, 0.30f, 50.0f),  // 1
        Make(0, 0, 1, 0.20f, 5.0f),   // 2
        Make(0, 0, 0, 0.00f, 100.0f), // 3
        Make(1, 1, 0, 0.35f, 1.0f),   // 4
    };
    struct Case {
        std::int32_t key;
        std::vector<std::int32_t> order;
    };
    // Sorting by indices compares h first, then k, then l, so (0 0 1) precedes (0 1 0) and (1 0
    // 0). Keys 0 and 5 select no ordering and must yield the array order, still with a full list
    // of indices.
    const Case cases[] = {
        {kSortByIndices, {3, 2, 1, 0, 4}},
        {kSortByDStar, {3, 2, 0, 1, 4}},
        {kSortByIntensityDesc, {3, 1, 0, 2, 4}},
        {kSortByIntensityAsc, {4, 2, 0, 1, 3}},
        {0, {0, 1, 2, 3, 4}},
        {5, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        EXPECT_EQ(Sorted(refs, c.key), c.order);
    }
}

TEST(SortReflexionIndices, IndicesCompareByAbsoluteValue)
{
    // With signs ignored, (-1 0 0) and (1 0 0) are equivalent, so neither may come before the
    // other; a sort needs both answers to be false. Record 3 precedes record 2 because |k| is 0
    // against 2, whereas a signed comparison would put -2 first.
    const std::vector<Rec> refs = {Make(-1, 0, 0), Make(1, 0, 0), Make(0, -2, 0), Make(0, 0, 1)};
    const CompareByIndices cmp{refs.data()};
    EXPECT_FALSE(cmp(0, 1));
    EXPECT_FALSE(cmp(1, 0));
    EXPECT_TRUE(cmp(3, 2));
    EXPECT_TRUE(cmp(2, 0));
}

TEST(SortReflexionIndices, EmptyAndNegativeCounts)
{
    const std::vector<Rec> refs = {Make(1, 0, 0)};
    // A negative count is treated like zero: the old entries 4 and 5 go and no record is read.
    for (std::int32_t count : {0, -3}) {
        std::vector<std::int32_t> idx = {4, 5};
        SortReflexionIndices(refs.data(), count, kSortByDStar, idx);
        EXPECT_TRUE(idx.empty());
    }
}

TEST(SortReflexionIndices, EqualDStarIsOrderedByIndices)
{
    // A generated list of a cubic cell: many reflexions share a d*; the key
    // gives one order whatever order they come in.
    std::vector<Rec> refs;
    for (int h = -2; h <= 2; ++h)
        for (int k = -2; k <= 2; ++k)
            for (int l = -2; l <= 2; ++l) refs.push_back(Make(h, k, l, std::sqrt(float(h * h + k * k + l * l)) / 4.0f));
    const auto first = Sorted(refs, kSortByDStar);
    std::vector<Rec> ordered;
    for (std::int32_t i : first) ordered.push_back(refs[i]);
    // The bitwise or is 0 only if all three indices are 0.
    EXPECT_EQ(ordered.front().h | ordered.front().k | ordered.front().l, 0); // the origin first
    // Sorting the ordered list again reproduces it.
    const auto again = Sorted(ordered, kSortByDStar);
    for (std::size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], static_cast<std::int32_t>(i));
    // Reversing the input changes which of two tied records comes first. The signed h, k and l are
    // compared below, so ties must be settled beyond absolute values, or (1 0 0) and (-1 0 0)
    // could change places.
    std::reverse(refs.begin(), refs.end());
    const auto reversed = Sorted(refs, kSortByDStar);
    for (std::size_t i = 0; i < reversed.size(); ++i) {
        const Rec& a = refs[reversed[i]];
        ASSERT_EQ(a.h, ordered[i].h);
        ASSERT_EQ(a.k, ordered[i].k);
        ASSERT_EQ(a.l, ordered[i].l);
    }
}

TEST(SortVisibleReflexions, VisibleOnlyWeakestFirst)
{
    const std::vector<Rec> refs = {
        Make(0, 0, 0, 0, 9.0f, true), Make(1, 0, 0, 0, 3.0f, false), Make(0, 1, 0, 0, 1.0f, true),
        Make(0, 0, 1, 0, 5.0f, true), Make(1, 1, 0, 0, 0.5f, false),
    };
    const auto n = static_cast<std::int32_t>(refs.size());
    struct Case {
        std::int32_t visibleCount;
        std::vector<std::int32_t> list;
    };
    // The cap is applied before sorting. With a count of 2, records 0 and 2 are taken, of
    // intensity 9 and 1, and come out as 2, 0; record 3 is left out although it is weaker than
    // record 0. A count below 1 means no cap.
    const Case cases[] = {
        {0, {2, 3, 0}},  // counted
        {-1, {2, 3, 0}}, // counted
        {2, {2, 0}},     // the first two visible ones, in array order, then sorted
        {10, {2, 3, 0}}, // a count above what is visible holds no stray entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "visible count " << c.visibleCount);
        SortVisibleReflexions(refs.data(), n, c.visibleCount);
        EXPECT_EQ(GetVisibleReflexions(), c.list);
    }
}

// A long list with many reflexions visible reads its visible ones off an
// order of the whole list kept between calls: whatever changed since (the
// visible set, an intensity, the list), the result must be the direct sort's.
TEST(SortVisibleReflexions, LongListsMatchTheDirectSort)
{
    std::vector<Rec> refs;
    // Intensities repeat with a period of 1013 records, so nearly six records share each value,
    // and two records in three are visible, 4000 in all. Ties on this scale expose any difference
    // in how equal intensities are ordered.
    for (int i = 0; i < 6000; ++i)
        refs.push_back(Make(i, 0, 0, 0, float((i * 7919) % 1013) * 0.25f, i % 3 != 0)); // many ties
    refs[10].intensity = -0.0f;                                                         // equal to 0
    refs[11].intensity = 0.0f;
    // The reference result: collect visible indices in array order up to the cap, then sort them.
    // std::sort does not keep equal elements in order, so comparing entry by entry relies on the
    // comparator leaving no two records tied.
    const auto direct = [&](std::int32_t visibleCount) {
        std::vector<std::int32_t> list;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(refs.size()); ++i)
            if (refs[std::size_t(i)].visible && (visibleCount < 1 || std::int32_t(list.size()) < visibleCount))
                list.push_back(i);
        std::sort(list.begin(), list.end(), CompareByIntensityAsc{refs.data()});
        return list;
    };
    // The steps build on one another, since each changes the same records and the sort may reuse
    // what it kept from the step before. Record 4321 is visible when its intensity is raised to
    // 1e6, so it must move to the end. After the list shrinks to 5000, a kept order would still
    // name indices up to 5999.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::int32_t visibleCount;
    } steps[] = {
        {"first call", [] {}, 0},
        {"again, nothing changed", [] {}, 0},
        {"another visible set",
         [&] {
             for (std::size_t i = 0; i < refs.size(); i += 5) refs[i].visible = !refs[i].visible;
         },
         0},
        {"one intensity changed", [&] { refs[4321].intensity = 1e6f; }, 0},
        {"capped at the first 3,000 visible", [] {}, 3000},
        {"a shorter list", [&] { refs.resize(5000); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        SortVisibleReflexions(refs.data(), static_cast<std::int32_t>(refs.size()), step.visibleCount);
        EXPECT_EQ(GetVisibleReflexions(), direct(step.visibleCount));
    }
    // An intensity that is not a number or negative is sorted directly, as before.
    refs[7].intensity = -1.0f;
    // Record 7 is visible and is the only one with a negative intensity, so it has to come first
    // in the list.
    SortVisibleReflexions(refs.data(), static_cast<std::int32_t>(refs.size()), 0);
    EXPECT_EQ(GetVisibleReflexions(), direct(0));
}

TEST(SortVisibleReflexions, NothingVisibleEmptiesTheList)
{
    const std::vector<Rec> some = {Make(0, 0, 0, 0, 1.0f, true)};
    // Puts one entry in the shared list, so that the empty result below is the work of the next
    // call and not the starting state.
    SortVisibleReflexions(some.data(), 1, 0);
    ASSERT_EQ(GetVisibleReflexions().size(), 1u);
    const std::vector<Rec> none = {Make(0, 0, 0), Make(1, 0, 0)};
    SortVisibleReflexions(none.data(), 2, 0);
    EXPECT_TRUE(GetVisibleReflexions().empty());
    // The list is filled again so that the call with no records has something to clear. A null
    // pointer goes with a count of 0, where there is nothing to read.
    SortVisibleReflexions(some.data(), 1, 0);
    SortVisibleReflexions(nullptr, 0, 0);
    EXPECT_TRUE(GetVisibleReflexions().empty());
}

TEST(SortVisibleReflexions, ConcurrentCallersSeeWholeLists)
{
    // Two lists that differ in length: whatever a reader sees must be one of
    // them, whole.
    std::vector<Rec> a, b;
    for (int i = 0; i < 3000; ++i) a.push_back(Make(i, 0, 0, 0, float(i % 97), true));
    for (int i = 0; i < 2000; ++i) b.push_back(Make(i, 0, 0, 0, float(i % 89), true));
    auto writer = [](const std::vector<Rec>& refs) {
        for (int round = 0; round < 50; ++round)
            SortVisibleReflexions(refs.data(), static_cast<std::int32_t>(refs.size()), 0);
    };
    // std::thread copies its arguments, so std::cref is needed to pass the lists themselves.
    // Neither list is changed once the threads run, which lets the reader below look up
    // intensities without a lock.
    std::thread t1(writer, std::cref(a)), t2(writer, std::cref(b));
    for (int round = 0; round < 200; ++round) {
        // The list is copied once per round, and both checks use that copy; asking again could
        // return the other writer's list.
        const auto list = GetVisibleReflexions();
        ASSERT_TRUE(list.empty() || list.size() == 3000u || list.size() == 2000u) << list.size();
        // The length tells which writer produced the list, and so which records its indices refer
        // to. An empty list may be seen before a writer has stored its first result, and the loop
        // below then does nothing.
        const std::vector<Rec>& refs = list.size() == 3000u ? a : b;
        for (std::size_t i = 1; i < list.size(); ++i) ASSERT_LE(refs[list[i - 1]].intensity, refs[list[i]].intensity);
    }
    t1.join();
    t2.join();
}

TEST(GetEquivalentDirections, CubicDirectionsAndPlanes)
{
    CCrystal x;
    SetCell(x, {"cubic", 5.64, 5.64, 5.64, 90, 90, 90});
    ASSERT_TRUE(x.spaceGroup.Parse(u"F m -3 m", 0, 0, 5.64f, 5.64f, 5.64f));
    x.UpdateOrientation(true);
    struct Case {
        Vector3 v;
        bool isDirection;
        std::size_t count;
    };
    // The point group m-3m has 48 operations. A general direction such as [123] keeps 48 images,
    // while one on symmetry elements coincides with itself: [100] leaves 6, [111] 8 and [110] 12.
    // The zero vector is its own only image, giving 1.
    const Case cases[] = {
        {{1, 0, 0}, true, 6},   {{1, 1, 1}, true, 8},  {{1, 1, 0}, true, 12},
        {{1, 2, 3}, true, 48},  {{1, 0, 0}, false, 6}, {{1, 1, 1}, false, 8},
        {{2, 1, 0}, false, 24}, {{0, 0, 0}, true, 1},  {{0, 0, 0}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isDirection ? "[" : "(") << c.v[0] << c.v[1] << c.v[2]);
        std::vector<Vector3> out = {{9, 9, 9}};
        x.GetEquivalentDirections(c.v, c.isDirection, out);
        ASSERT_EQ(out.size(), c.count);
        // Every image is a signed permutation of the input, of its length.
        Vector3 sortedIn = {std::fabs(c.v[0]), std::fabs(c.v[1]), std::fabs(c.v[2])};
        // Sorting the absolute values removes order and sign, so [1 2 3] and an image such as [-3
        // 1 2] compare equal.
        std::sort(sortedIn.begin(), sortedIn.end());
        for (const Vector3& e : out) {
            Vector3 s = {std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])};
            std::sort(s.begin(), s.end());
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], sortedIn[i], 1e-4f);
        }
    }
    std::vector<Vector3> out;
    x.GetEquivalentDirections({1, 0, 0}, true, out);
    EXPECT_EQ(out[0], (Vector3{1, 0, 0})); // the identity comes first
}

TEST(GetEquivalentDirections, HexagonalPlaneNormalsKeepTheirLength)
{
    CCrystal x;
    SetCell(x, {"hexagonal", 3.2, 3.2, 5.2, 90, 90, 120});
    ASSERT_TRUE(x.spaceGroup.Parse(u"P 63/m m c", 0, 0, 3.2f, 3.2f, 5.2f));
    x.UpdateOrientation(true);
    std::vector<Vector3> out;
    x.GetEquivalentDirections({1, 0, 0}, false, out);
    // {100} in 6/mmm: (100), (010), (-110) and their negatives.
    ASSERT_EQ(out.size(), 6u);
    for (const Vector3& e : out) {
        bool found = false;
        for (const Vector3 want : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{-1, 1, 0}}) {
            // All three components must agree with one common sign. So (1, -1, 0) matches the
            // third normal reversed, while (1, 1, 0) matches none of them.
            bool plus = true, minus = true;
            for (int i = 0; i < 3; ++i) {
                plus = plus && std::fabs(e[i] - want[i]) < 1e-4f;
                minus = minus && std::fabs(e[i] + want[i]) < 1e-4f;
            }
            found = found || plus || minus;
        }
        EXPECT_TRUE(found) << e[0] << " " << e[1] << " " << e[2];
    }
    // In direct components the [100] direction has 6 images as well, [001] two.
    x.GetEquivalentDirections({0, 0, 1}, true, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(GetEquivalentDirections, TranslationsDoNotAddImages)
{
    // P 1 21/c 1: four operators, two rotation parts up to sign.
    CCrystal x;
    SetCell(x, kTestCells[2]);
    ASSERT_TRUE(x.spaceGroup.Parse(u"P 1 21/c 1", 0, 0, 5.1f, 7.3f, 9.8f));
    // A direction has no position, so neither the shift of the origin nor the translation parts of
    // the operators may alter the counts.
    x.originShift = {0.25f, 0.5f, 0.125f};
    x.UpdateOrientation(true);
    std::vector<Vector3> out;
    x.GetEquivalentDirections({1, 2, 3}, true, out);
    // The rotation parts are 1, -1, a twofold axis along b and the mirror across it. They turn [1
    // 2 3] into four directions, but [0 1 0] lies on the axis and gives only itself and its
    // negative.
    EXPECT_EQ(out.size(), 4u);
    x.GetEquivalentDirections({0, 1, 0}, true, out);
    EXPECT_EQ(out.size(), 2u);
}

} // namespace
