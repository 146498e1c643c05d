#include "tools/hibernate/hibernate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/device.h"

namespace {

TEST(HibernateTest, PagesOutOnceAndEndsWithoutASign) {
    fake::Reset();
    EXPECT_EQ(hibernate::HibernateMain(), 0);
    // Nothing else: no window, box, message, thread, process, file or registry access.
    EXPECT_EQ(fake::Events(), std::vector<std::string>{"ForcePageout"});
    EXPECT_EQ(fake::PageoutCount(), 1u);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_EQ(fake::OpenHandles(), 0u);
}

}  // namespace
