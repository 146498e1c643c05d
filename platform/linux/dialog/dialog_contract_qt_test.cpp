// The dialog contract's user on Qt: taps and clicks on the widgets, from inside the
// dialog's modal loop, under the offscreen platform that the Qt tests of this binary use.
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <utility>

#include "platform/dialog_contract_test.h"

namespace dialog_contract {

namespace {

// The dialog's ending when its user returns: a result no back end gives of itself.
constexpr int kActed = 78;

std::function<void(User&)> pendingAct;

QWidget* TopLevelOf(const platform::Dialog& dialog) {
    const std::u16string_view caption = dialog.Template().caption;
    const QString title = QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size()));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == title) return widget;
    }
    return nullptr;
}

class QtUser final : public User {
public:
    explicit QtUser(QWidget& top) : top_(top) {}

    // The first row plainly, the others with Control held.
    void SelectRows(int id, const std::vector<int>& rows) override {
        auto* view = Find<QAbstractItemView>(id);
        ASSERT_NE(view, nullptr);
        Qt::KeyboardModifiers modifiers;
        for (const int row : rows) {
            const QRect place = view->visualRect(view->model()->index(row, 0));
            ASSERT_TRUE(view->viewport()->rect().contains(place.center())) << "row " << row << " is out of sight";
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, place.center());
            modifiers = Qt::ControlModifier;
        }
    }

    void ClickColumn(int id, int column) override {
        auto* tree = Find<QTreeWidget>(id);
        ASSERT_NE(tree, nullptr);
        QHeaderView* header = tree->header();
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        ASSERT_TRUE(header->viewport()->rect().contains(at)) << "column " << column << " is out of sight";
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    void Click(int id) override {
        auto* button = Find<QPushButton>(id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    bool Visible(int id) const override {
        const QWidget* widget = Find<QWidget>(id);
        return widget != nullptr && widget->isVisible();
    }

private:
    template <typename Widget>
    Widget* Find(int id) const {
        return top_.findChild<Widget*>(QString::number(id));
    }

    QWidget& top_;
};

}  // namespace

// The tests of this binary share one device root.
void ResetDevice() {}

void Run(platform::Dialog& dialog, std::function<void(User&)> act) {
    pendingAct = std::move(act);
    const int result = dialog.DoModal();
    pendingAct = nullptr;
    EXPECT_EQ(result, kActed) << "the dialog did not run its user";
}

void Initialised(platform::Dialog& dialog) {
    QWidget* top = TopLevelOf(dialog);
    ASSERT_NE(top, nullptr);
    QTimer::singleShot(0, top, [&dialog, top] {
        QtUser user(*top);
        if (pendingAct) pendingAct(user);
        dialog.EndDialog(kActed);
    });
}

}  // namespace dialog_contract
