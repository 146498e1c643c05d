// The list views' hot paths on the fake device's dialogs, which draw nothing: a header tap
// that sorts a view, and the sorted insert of the application scan's names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "bench/growth_counters.h"
#include "config/config_dialog.h"
#include "config/dialog_template.h"
#include "platform/dialog.h"
#include "platform/fake/device.h"
#include "platform/fake/dialog.h"
#include "platform/text.h"
#include "store/settings.h"

namespace {

// Distinct names in no order, the same ones in every run.
std::vector<std::u16string> Names(std::size_t count) {
    std::vector<std::u16string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(u"program" + platform::Itow(static_cast<std::int32_t>(i)) + u".exe");
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

// A watch list of `rows` entries; each tap sorts it the other way round.
void BM_HeaderTap(benchmark::State& state) {
    fake::Reset();
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"120");
    fake::CreateKey(store::kMemoryKey);
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"0");
    const auto names = Names(static_cast<std::size_t>(state.range(0)));
    fake::SetText(store::kWatchKey, store::kIndexValue, platform::Itow(static_cast<std::int32_t>(names.size())));
    for (std::size_t i = 0; i < names.size(); ++i) {
        fake::SetText(store::kWatchKey, platform::Itow(static_cast<std::int32_t>(i + 1)), names[i]);
    }
    fake::OnDialog([&state](fake::DialogDriver& d) {
        d.SelectTab(2);
        for (auto _ : state) d.ClickColumn(config::IDC_WATCH, 0);
    });
    config::ConfigDialog dialog;
    dialog.DoModal();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HeaderTap)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

constexpr int kViewId = 100;
constexpr std::array<platform::ControlTemplate, 1> kControls = {{
    {kViewId, platform::ControlKind::ListView, u"", {0, 2, 161, 70},
     platform::LVS_SMALLICON | platform::LVS_SINGLESEL | platform::LVS_SORTASCENDING, true},
}};
constexpr platform::DialogTemplate kTemplate{1, 161, 167, u"Sorted View", kControls};

class SortedViewDialog : public platform::Dialog {
public:
    SortedViewDialog() : platform::Dialog(kTemplate) {}
    platform::ListView view{kViewId};

protected:
    void DoDataExchange(platform::DataExchange& exchange) override { exchange.Control(view); }
};

// N names inserted into an empty sorted view in one batch, as the scan inserts them.
void BM_SortedInsert(benchmark::State& state) {
    fake::Reset();
    const auto names = Names(static_cast<std::size_t>(state.range(0)));
    SortedViewDialog dialog;
    fake::OnDialog([&](fake::DialogDriver&) {
        for (auto _ : state) {
            dialog.view.InsertItems(names, 0);
            state.PauseTiming();
            dialog.view.DeleteAllItems();
            state.ResumeTiming();
        }
    });
    dialog.DoModal();
    vorlane_bench::CountGrowth(state);
}
BENCHMARK(BM_SortedInsert)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
