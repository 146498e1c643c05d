// The dialog contract's user on the fake: the driver's own actions.
#include <utility>

#include "platform/dialog_contract_test.h"
#include "platform/fake/device.h"
#include "platform/fake/dialog.h"

namespace dialog_contract {

namespace {

class FakeUser final : public User {
public:
    explicit FakeUser(fake::DialogDriver& driver) : driver_(driver) {}
    void SelectRows(int id, const std::vector<int>& rows) override { driver_.SelectRows(id, rows); }
    void ClickColumn(int id, int column) override { driver_.ClickColumn(id, column); }
    void Click(int id) override { driver_.Click(id); }
    bool Visible(int id) const override { return driver_.Visible(id); }

private:
    fake::DialogDriver& driver_;
};

}  // namespace

void ResetDevice() { fake::Reset(); }

void Run(platform::Dialog& dialog, std::function<void(User&)> act) {
    fake::OnDialog([act = std::move(act)](fake::DialogDriver& driver) {
        FakeUser user(driver);
        act(user);
    });
    dialog.DoModal();
}

// The fake hands the dialog to its user once it is initialised.
void Initialised(platform::Dialog&) {}

}  // namespace dialog_contract
