// What the dialog's contract tests need of a back end, given by each back end's tests, so
// that one table of cases runs on the fake dialog and on the Qt one alike.
#pragma once

#include <functional>
#include <vector>

#include "platform/dialog.h"

namespace dialog_contract {

// A user of the running dialog, acting as a person does on the back end's window.
class User {
public:
    virtual ~User() = default;
    // Taps the rows of the list view in turn: the first alone, each later one added to the
    // selection where the view's style lets it.
    virtual void SelectRows(int id, const std::vector<int>& rows) = 0;
    // Taps the heading of the list view's column.
    virtual void ClickColumn(int id, int column) = 0;
    virtual void Click(int id) = 0;
    // Whether the user sees the control.
    virtual bool Visible(int id) const = 0;
};

// Empties the device where the back end can.
void ResetDevice();

// Runs the dialog modally; `act` runs as its user once it shows, and the dialog ends when
// `act` returns. The dialog calls Initialised at the end of its OnInitDialog.
void Run(platform::Dialog& dialog, std::function<void(User&)> act);
void Initialised(platform::Dialog& dialog);

}  // namespace dialog_contract
