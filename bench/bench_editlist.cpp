// The editable list with a reflexion listing's worth of rows: sorting by a
// column, and a full repaint of the rows in view. The list asks its rows for
// the visible cells only, so neither should grow with the row count.
#include "toolkit/SubEditList.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Rows keep their places in memory; sorting permutes only a vector of indices, through which each
// cell lookup goes. MakeList fills and shows such a list, then one benchmark times header clicks
// that walk through the five columns and the other times rendering the viewport into an image.
// Both need the application object that main creates before it runs them.
struct Row {
    int h, k, l;
    double d, intensity;
};

class ListingList : public CSubEditList {
public:
    explicit ListingList(int rows)
    {
        // The fixed seed gives lists of equal length the same rows, so repeated runs sort the same
        // data.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> idx(-20, 20);
        std::uniform_real_distribution<double> val(0.0, 1000.0);
        rows_.resize(static_cast<std::size_t>(rows));
        for (Row& r : rows_) r = {idx(rng), idx(rng), idx(rng), val(rng), val(rng)};
        order_.resize(rows_.size());
        std::iota(order_.begin(), order_.end(), 0);
    }

    bool GetColumns(std::vector<ColumnDesc>& out, bool& stretch, int& stretchColumn) override
    {
        out.clear();
        for (int c = 0; c < 5; ++c) {
            ColumnDesc d;
            d.kind = kPlain;
            d.width = 20;
            d.widthIsPercent = 1;
            d.format = kFormatRight;
            out.push_back(d);
        }
        stretch = false;
        stretchColumn = -1;
        return true;
    }
    bool IsColumnSortable(int) override { return true; }
    void CellText(int row, int column, bool set, QString& text) override
    {
        // `row` is a place on screen, which order_ turns into an index of rows_. Columns count
        // from 1, and a request to set text is ignored.
        if (set || row < 0 || row >= static_cast<int>(order_.size())) return;
        const Row& r = rows_[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])];
        switch (column) {
        case 1: text = QString::number(r.h); break;
        case 2: text = QString::number(r.k); break;
        case 3: text = QString::number(r.l); break;
        case 4: text = QString::number(r.d, 'f', 4); break;
        default: text = QString::number(r.intensity, 'f', 2); break;
        }
    }
    void SortByColumn(int column, bool ascending) override
    {
        auto key = [&](int i) {
            const Row& r = rows_[static_cast<std::size_t>(i)];
            switch (column) {
            case 1: return double(r.h);
            case 2: return double(r.k);
            case 3: return double(r.l);
            case 4: return r.d;
            default: return r.intensity;
            }
        };
        // h, k and l take only 41 values, so 20,000 rows tie heavily; the stable sort leaves ties
        // in their previous order. Descending swaps the operands instead of negating the result,
        // so equal keys still compare false both ways, as the sort requires.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return ascending ? key(a) < key(b) : key(b) < key(a); });
        CSubEditList::SortByColumn(column, ascending);
    }

private:
    std::vector<Row> rows_;
    std::vector<int> order_;
};

ListingList* MakeList(int rows)
{
    auto* list = new ListingList(rows);
    list->resize(600, 400);
    list->show();
    list->Init(nullptr, 5, 0);
    list->SetItemCount(rows);
    // Handles the events pending from showing and filling the list before any timing starts.
    QApplication::processEvents();
    return list;
}

void BM_SortByHeaderClick(benchmark::State& state)
{
    ListingList* list = MakeList(static_cast<int>(state.range(0)));
    int column = 1;
    for (auto _ : state) {
        list->OnColumnClick(column);
        // Goes 1, 2, 3, 4, 5 and back to 1 (5 % 5 + 1), so consecutive clicks never hit the same
        // column.
        column = column % 5 + 1;
        // Inside the timed loop, so the events a click leaves pending count towards its time.
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    delete list;
}
BENCHMARK(BM_SortByHeaderClick)->Arg(2000)->Arg(20000);

void BM_RepaintVisibleRows(benchmark::State& state)
{
    ListingList* list = MakeList(static_cast<int>(state.range(0)));
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    delete list;
}
BENCHMARK(BM_RepaintVisibleRows)->Arg(2000)->Arg(20000);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is constructed, so it is set first; a
    // value already present wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
