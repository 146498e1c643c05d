// The list views' hot paths on the Qt back end, under Qt's offscreen platform: a header tap
// that sorts a report view, the sorted insert of the application scan's names, and a list
// page's Delete of the first entry of a long list, the registry's part included.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_device.h"
#include "bench/growth_counters.h"
#include "config/lists.h"
#include "config/resources.h"
#include "config/sorting.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "store/settings.h"

namespace {

// Executable names of mixed case in no order, the same ones in every run.
std::vector<std::u16string> Names(std::size_t count) {
    std::vector<std::u16string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string stem = i % 2 == 0 ? u"Program" : u"program";
        names.push_back(stem + platform::Itow(static_cast<std::int32_t>(i)) + u".exe");
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

constexpr int kReportId = 100;
constexpr int kSortedId = 101;
constexpr std::u16string_view kCaption = u"List Views";
constexpr std::array<platform::ControlTemplate, 2> kControls = {{
    {kReportId, platform::ControlKind::ListView, u"", {0, 2, 161, 70}, platform::LVS_REPORT, true},
    {kSortedId, platform::ControlKind::ListView, u"", {0, 80, 161, 70},
     platform::LVS_SMALLICON | platform::LVS_SINGLESEL | platform::LVS_SORTASCENDING, true},
}};
constexpr platform::DialogTemplate kTemplate{1, 161, 167, kCaption, kControls};

// Runs `user` inside the dialog's modal loop, then ends the dialog.
class ListsDialog : public platform::Dialog {
public:
    explicit ListsDialog(std::function<void(ListsDialog&)> user) : platform::Dialog(kTemplate), user_(std::move(user)) {
        Messages().OnNotify(kReportId, platform::Notify::LVN_COLUMNCLICK,
                            [this](const platform::Notification& tap) { return config::SortByColumn(report, tap); });
    }
    platform::ListView report{kReportId};
    platform::ListView sorted{kSortedId};

protected:
    bool OnInitDialog() override {
        const bool focus = platform::Dialog::OnInitDialog();
        QTimer::singleShot(0, [this] {
            user_(*this);
            EndDialog(platform::IDOK);
        });
        return focus;
    }
    void DoDataExchange(platform::DataExchange& exchange) override {
        exchange.Control(report);
        exchange.Control(sorted);
    }

private:
    std::function<void(ListsDialog&)> user_;
};

QTreeWidget* ReportTree() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() != QString::fromStdU16String(std::u16string(kCaption))) continue;
        if (auto* tree = widget->findChild<QTreeWidget*>(QString::number(kReportId))) return tree;
    }
    return nullptr;
}

QHeaderView* ReportHeader() {
    QTreeWidget* tree = ReportTree();
    return tree == nullptr ? nullptr : tree->header();
}

// A report view of `rows` names; each tap on its heading sorts it the other way round, and
// the view is painted again before the next tap.
void BM_HeaderTap(benchmark::State& state) {
    const auto names = Names(static_cast<std::size_t>(state.range(0)));
    ListsDialog dialog([&state, &names](ListsDialog& self) {
        self.report.InsertColumn(0, u"Name", platform::LVCFMT_LEFT, 220);
        self.report.InsertItems(names);
        QHeaderView* header = ReportHeader();
        if (header == nullptr) {
            state.SkipWithError("the report view's header is not there");
            return;
        }
        QCoreApplication::processEvents();
        for (auto _ : state) {
            emit header->sectionClicked(0);
            QCoreApplication::processEvents();
        }
    });
    if (dialog.DoModal() != platform::IDOK) state.SkipWithError("the dialog did not run");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HeaderTap)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// The anchor of a header tap: a QTreeWidget of the same rows, sorted by its own sortItems
// with a QCollator comparison, the other way round at each tap, painted before the next.
class CollatedItem final : public QTreeWidgetItem {
public:
    CollatedItem(const QString& text, const QCollator& collator) : QTreeWidgetItem(QStringList{text}), collator_(collator) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        return collator_.compare(text(0), other.text(0)) < 0;
    }

private:
    const QCollator& collator_;
};

void BM_TreeWidgetSortItems(benchmark::State& state) {
    const auto names = Names(static_cast<std::size_t>(state.range(0)));
    const QCollator collator;
    ListsDialog dialog([&](ListsDialog&) {
        QTreeWidget tree;
        tree.setHeaderLabels({QStringLiteral("Name")});
        tree.setRootIsDecorated(false);
        tree.setUniformRowHeights(true);
        tree.resize(240, 105);
        QList<QTreeWidgetItem*> items;
        for (const std::u16string& name : names) items.push_back(new CollatedItem(QString::fromStdU16String(name), collator));
        tree.addTopLevelItems(items);
        tree.show();
        QCoreApplication::processEvents();
        bool ascending = false;
        for (auto _ : state) {
            tree.sortItems(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            ascending = !ascending;
            QCoreApplication::processEvents();
        }
    });
    if (dialog.DoModal() != platform::IDOK) state.SkipWithError("the dialog did not run");
}
BENCHMARK(BM_TreeWidgetSortItems)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// N names inserted into the empty sorted view in one batch, as the scan inserts them.
void BM_SortedInsert(benchmark::State& state) {
    const auto names = Names(static_cast<std::size_t>(state.range(0)));
    ListsDialog dialog([&state, &names](ListsDialog& self) {
        for (auto _ : state) {
            self.sorted.InsertItems(names, 0);
            state.PauseTiming();
            self.sorted.DeleteAllItems();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    });
    if (dialog.DoModal() != platform::IDOK) state.SkipWithError("the dialog did not run");
    vorlane_bench::CountGrowth(state);
}
BENCHMARK(BM_SortedInsert)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The exceptions list of `count` entries, stored in one transaction.
bool StoreLongList(std::uint32_t count) {
    auto transaction = platform::RegBeginTransaction();
    if (!transaction) return false;
    for (std::uint32_t n = 1; n <= count; ++n) {
        store::WriteSetting(store::kExceptionsKey, platform::Itow(static_cast<std::int32_t>(n)), u"Program.exe");
    }
    store::WriteSetting(store::kExceptionsKey, store::kIndexValue, platform::Itow(static_cast<std::int32_t>(count)));
    return transaction->Commit();
}

// A list page's Delete of its first row of a list of `rows` entries, shown in the report
// view: the store's transaction, then the one row out of the view, painted before the next.
// Each run deletes the first of what the last one left.
void BM_DeleteFirstEntry(benchmark::State& state) {
    const vorlane_bench::BenchDevice device;
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    if (!StoreLongList(rows)) {
        state.SkipWithError("the list could not be stored");
        return;
    }
    ListsDialog dialog([&state, rows](ListsDialog& self) {
        self.report.InsertColumn(0, u"Name", platform::LVCFMT_LEFT, 220);
        config::ListRows shown;
        config::ListPage page{self.sorted, self.report, store::NumberedList(store::kExceptionsKey), shown,
                              platform::MB_OK};
        QTreeWidget* tree = ReportTree();
        if (!config::ReadCount(page) || !config::FillList(page) || tree == nullptr) {
            state.SkipWithError("the list could not be shown");
            return;
        }
        QCoreApplication::processEvents();
        for (auto _ : state) {
            state.PauseTiming();
            tree->topLevelItem(0)->setSelected(true);
            state.ResumeTiming();
            config::DeleteEntry(page, std::nullopt);
            QCoreApplication::processEvents();
        }
        if (page.list.Count() + state.iterations() != rows) state.SkipWithError("a Delete was not stored");
    });
    if (dialog.DoModal() != platform::IDOK) state.SkipWithError("the dialog did not run");
}
BENCHMARK(BM_DeleteFirstEntry)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// --- Memory of the scan's rows ---------------------------------------------------------------

// The programs of a large device's scan, and the presses of the button that a user makes.
constexpr std::size_t kScanRows = 8086;
constexpr int kPresses = 5;

// The bytes the heap holds for the program, mapped blocks included.
double HeapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

double ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// What the presses cost: the heap's growth per row of the first press, and after all of
// them, each press's rows laid out and painted before the next.
struct PressCost {
    double firstBytes = 0;
    double allBytes = 0;
};

PressCost MeasurePresses(const std::function<void()>& press) {
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    const double start = HeapBytes();
    PressCost cost;
    for (int i = 0; i < kPresses; ++i) {
        press();
        QCoreApplication::processEvents();
        if (i == 0) cost.firstBytes = HeapBytes() - start;
    }
    cost.allBytes = HeapBytes() - start;
    return cost;
}

void ReportCost(benchmark::State& state, const PressCost& cost) {
    state.counters["bytes_per_row"] = cost.firstBytes / kScanRows;
    state.counters["MB_after_5_presses"] = cost.allBytes / (1024.0 * 1024.0);
    state.counters["rss_MB"] = ResidentBytes() / (1024.0 * 1024.0);
}

// The all-applications view as the scan fills it: sorted, every row with the item image
// (argument 1), or the same rows text-only (0).
void BM_ScanRowMemory(benchmark::State& state) {
    const auto image = state.range(0) != 0 ? std::optional<int>(0) : std::nullopt;
    const auto names = Names(kScanRows);
    platform::ImageList images(32, 32, platform::ILC_MASK, 0, 1);
    if (const auto icon = platform::LoadIcon(config::kItemIcon)) images.Add(*icon);
    PressCost cost;
    ListsDialog dialog([&](ListsDialog& self) {
        self.sorted.SetImageList(&images, platform::LVSIL_NORMAL);
        self.sorted.SetImageList(&images, platform::LVSIL_SMALL);
        for (auto _ : state) cost = MeasurePresses([&] { self.sorted.InsertItems(names, image); });
    });
    if (dialog.DoModal() != platform::IDOK) state.SkipWithError("the dialog did not run");
    ReportCost(state, cost);
}
BENCHMARK(BM_ScanRowMemory)->ArgName("image")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The anchor: a plain QListWidget of the same texts without icons, shown at the view's size.
void BM_PlainListWidgetMemory(benchmark::State& state) {
    QStringList texts;
    for (const std::u16string& name : Names(kScanRows)) texts.push_back(QString::fromStdU16String(name));
    PressCost cost;
    ListsDialog dialog([&](ListsDialog&) {
        QListWidget plain;
        plain.resize(242, 114);
        plain.show();
        for (auto _ : state) cost = MeasurePresses([&] { plain.addItems(texts); });
    });
    if (dialog.DoModal() != platform::IDOK) state.SkipWithError("the dialog did not run");
    ReportCost(state, cost);
}
BENCHMARK(BM_PlainListWidgetMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Windows go to Qt's offscreen platform, whatever display the shell has.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
