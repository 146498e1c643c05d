// Registry transactions and the names no call can pass, alike on both back ends: each test
// uses keys of its own below "TransactionTest".
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"

namespace {

using platform::RegType;

// Runs registry calls and reads the outcome back through Get, which turns a value, a missing value
// and a missing key into one int. The parameterized test makes the same edits twice, once with
// Commit and once letting the transaction go out of scope, and compares the state afterwards. The
// remaining tests cover a second transaction, names with a NUL and the error left by the last
// call. Keys outlive a test, so the tests that write keys delete their trees.
std::vector<std::byte> Byte(int value) {
    return {static_cast<std::byte>(value)};
}

// A failed ASSERT leaves only this helper, not the test that called it. The key is closed on
// return, so no handle from a transaction lingers.
void Set(std::u16string_view subkey, std::u16string_view name, int value) {
    const auto key = platform::RegCreateKey(subkey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(platform::RegSetValue(*key, name, RegType::Binary, Byte(value)));
}

// The value's one byte; -1 for no value, -2 for no key.
int Get(std::u16string_view subkey, std::u16string_view name) {
    const auto key = platform::RegOpenKey(subkey);
    if (!key) return -2;
    const auto value = platform::RegQueryValue(*key, name);
    // A byte reads as 0 to 255, so it cannot be confused with -1 or -2. Empty data makes at(0)
    // throw, which fails the test.
    return value ? std::to_integer<int>(value->data.at(0)) : -1;
}

struct TransactionRow {
    // Used both in the test's name and as a key name, which keeps the two rows in separate trees.
    const char* label;
    bool commit;
};

class RegTransactions : public ::testing::TestWithParam<TransactionRow> {
protected:
    // Key(u"Kept") in the first row is "TransactionTest\Committed\Kept"; an empty name gives the
    // row's own tree. The label is widened character by character, which is right for ASCII only.
    std::u16string Key(std::u16string_view name) const {
        const std::string label = GetParam().label;
        return u"TransactionTest\\" + std::u16string(label.begin(), label.end()) + u"\\" + std::u16string(name);
    }
};

TEST_P(RegTransactions, ApplyEveryWriteAtCommitAndNoneWithout) {
    // Clears what an interrupted run may have left: an old New\Deeper would read 3 where the
    // abandoned row expects -2.
    platform::RegDeleteTree(Key(u""));
    Set(Key(u"Kept"), u"changed", 1);
    Set(Key(u"Kept"), u"deleted", 1);
    Set(Key(u"Doomed\\Below"), u"v", 1);
    {
        // The block sets the transaction's lifetime: without Commit, its closing brace is what
        // discards the edits.
        auto transaction = platform::RegBeginTransaction();
        ASSERT_TRUE(transaction);
        Set(Key(u"Kept"), u"changed", 2);
        Set(Key(u"New\\Deeper"), u"v", 3);
        // Declared after the transaction and so closed before it ends; a key opened in an
        // abandoned transaction must not be used later.
        const auto kept = platform::RegOpenKey(Key(u"Kept"));
        ASSERT_TRUE(kept);
        EXPECT_TRUE(platform::RegDeleteValue(*kept, u"deleted"));
        EXPECT_TRUE(platform::RegDeleteTree(Key(u"Doomed")));
        // Inside the transaction its own writes are seen.
        EXPECT_EQ(Get(Key(u"New\\Deeper"), u"v"), 3);
        if (GetParam().commit) {
            EXPECT_TRUE(transaction->Commit());
        }
    }
    const bool applied = GetParam().commit;
    EXPECT_EQ(Get(Key(u"Kept"), u"changed"), applied ? 2 : 1);
    EXPECT_EQ(Get(Key(u"Kept"), u"deleted"), applied ? -1 : 1);
    EXPECT_EQ(Get(Key(u"New\\Deeper"), u"v"), applied ? 3 : -2);
    // Creating New\Deeper also creates New, which has no value of its own: -1 after Commit.
    // Abandoned, the parent key is gone too: -2.
    EXPECT_EQ(Get(Key(u"New"), u"v"), applied ? -1 : -2);
    EXPECT_EQ(Get(Key(u"Doomed\\Below"), u"v"), applied ? -2 : 1);
    platform::RegDeleteTree(Key(u""));
}

INSTANTIATE_TEST_SUITE_P(Registry, RegTransactions,
                         ::testing::Values(TransactionRow{"Committed", true}, TransactionRow{"Abandoned", false}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RegTransaction, OneIsOpenAtATimeAndCommitsOnce) {
    auto first = platform::RegBeginTransaction();
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::RegBeginTransaction());
    EXPECT_TRUE(first->Commit());
    EXPECT_FALSE(first->Commit());
    // `first` still exists here, so it is Commit, not the object's destruction, that makes room
    // for another transaction.
    auto second = platform::RegBeginTransaction();
    EXPECT_TRUE(second);
}

TEST(RegNames, ANulInANameIsRefused) {
    // The length is given because a plain literal would end at the NUL: 17 characters up to "a",
    // then the NUL and "b" make 19.
    const std::u16string withNul(u"TransactionTest\\a\0b", 19);
    EXPECT_FALSE(platform::RegCreateKey(withNul));
    // The name must not be cut at the NUL and created as "a" either.
    EXPECT_FALSE(platform::RegOpenKey(u"TransactionTest\\a"));
    const auto key = platform::RegCreateKey(u"TransactionTest\\Nul");
    ASSERT_TRUE(key);
    EXPECT_FALSE(platform::RegSetValue(*key, std::u16string(u"a\0b", 3), RegType::Binary, Byte(1)));
    EXPECT_TRUE(platform::RegEnumValues(*key).empty());
    platform::RegDeleteTree(u"TransactionTest");
}

// Why a call gave nothing, as the store tells it apart from a busy or denied registry.
TEST(RegLastError, TellsWhyTheLastCallGaveNothing) {
    platform::RegDeleteTree(u"TransactionTest\\Errors");
    Set(u"TransactionTest\\Errors", u"v", 1);
    const auto key = platform::RegOpenKey(u"TransactionTest\\Errors");
    ASSERT_TRUE(key);
    struct Step {
        const char* label;
        bool answered;
        platform::RegError error;
    };
    // Values in braces are evaluated from left to right, so each RegLastError reads the error of
    // the call just before it. The steps share one thread and their order matters: "write" follows
    // a failure and shows that success resets the error to None.
    const Step steps[] = {
        {"missing key", platform::RegOpenKey(u"TransactionTest\\Errors\\Absent").has_value(),
         platform::RegLastError()},
        {"present value", platform::RegQueryValue(*key, u"v").has_value(), platform::RegLastError()},
        {"missing value", platform::RegQueryValueSize(*key, u"absent").has_value(), platform::RegLastError()},
        {"delete of a missing value", platform::RegDeleteValue(*key, u"absent"), platform::RegLastError()},
        {"write", platform::RegSetValue(*key, u"w", RegType::Binary, Byte(2)), platform::RegLastError()},
        {"name with a NUL", platform::RegSetValue(*key, std::u16string(u"a\0b", 3), RegType::Binary, Byte(1)),
         platform::RegLastError()},
    };
    const Step expected[] = {
        {"missing key", false, platform::RegError::NotFound},
        {"present value", true, platform::RegError::None},
        {"missing value", false, platform::RegError::NotFound},
        {"delete of a missing value", false, platform::RegError::NotFound},
        {"write", true, platform::RegError::None},
        {"name with a NUL", false, platform::RegError::Failed},
    };
    // Rows are matched by position, so a step added to one array needs its counterpart at the same
    // place in the other.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(steps[i].answered, expected[i].answered) << steps[i].label;
        EXPECT_EQ(steps[i].error, expected[i].error) << steps[i].label;
    }
    platform::RegDeleteTree(u"TransactionTest");
}

}  // namespace
