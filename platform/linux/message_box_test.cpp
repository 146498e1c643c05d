#include "platform/message_box.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/linux/device.h"
#include "platform/linux/window_own.h"
#include "platform/linux/window_x11.h"
#include "platform/linux/x11_test_programs.h"

namespace {

using namespace vorlane_x11_test;
namespace x11 = platform::linux_host::x11;

// A box shown on a thread of its own; closed from here, should the test leave it open.
class BoxThread {
public:
    BoxThread(std::optional<platform::WindowId> owner, std::u16string caption, std::uint32_t type)
        : caption_(std::move(caption)), thread_([this, owner, type] {
              answer_ = platform::MessageBox(owner, u"Текст окна", caption_, type);
              done_ = true;
          }) {}

    ~BoxThread() {
        WaitUntil([this] {
            if (const auto window = platform::FindWindow(caption_); window && !done_) platform::DestroyWindow(*window);
            return done_.load();
        });
        thread_.join();
    }

    bool Done() const { return done_; }
    int Answer() const { return answer_; }

private:
    std::u16string caption_;
    std::atomic<bool> done_ = false;
    std::atomic<int> answer_ = 0;
    std::thread thread_;
};

std::optional<x11::Window> ShownWithTitle(std::string_view utf8) {
    std::optional<x11::Window> window;
    WaitUntil([&] { return (window = x11::FindByTitle(utf8)).has_value(); }, 10s);
    return window;
}

class X11MessageBox : public X11Test {};

TEST_F(X11MessageBox, BoxesOfTwoThreadsAreOpenAtOnceAndEndOneByOne) {
    BoxThread first(std::nullopt, u"Ошибка!!!", platform::MB_OK | platform::MB_ICONERROR);
    BoxThread second(std::nullopt, u"Kestrine Hibernate 1.30", platform::MB_OK | platform::MB_ICONINFORMATION);
    ASSERT_TRUE(ShownWithTitle("Ошибка!!!"));
    ASSERT_TRUE(ShownWithTitle("Kestrine Hibernate 1.30"));

    const auto firstBox = platform::FindWindow(u"Ошибка!!!");
    ASSERT_TRUE(firstBox);
    EXPECT_EQ(platform::GetWindowThreadProcessId(*firstBox), static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(platform::DestroyWindow(*firstBox));
    EXPECT_TRUE(WaitUntil([&] { return first.Done(); }));
    EXPECT_EQ(first.Answer(), platform::IDOK);
    EXPECT_TRUE(WaitUntil([] { return !x11::FindByTitle("Ошибка!!!"); }));

    EXPECT_FALSE(second.Done());
    const auto secondBox = platform::FindWindow(u"Kestrine Hibernate 1.30");
    ASSERT_TRUE(secondBox);
    EXPECT_TRUE(platform::DestroyWindow(*secondBox));
    EXPECT_TRUE(WaitUntil([&] { return second.Done(); }));
    EXPECT_EQ(second.Answer(), platform::IDOK);
}

TEST_F(X11MessageBox, ABoxClosedByAnotherProcessReturnsAndItsProgramEnds) {
    Child child("box Kestrine Hibernate 1.30");
    std::optional<platform::WindowId> box;
    ASSERT_TRUE(WaitUntil([&] { return (box = platform::FindWindow(u"Kestrine Hibernate 1.30")).has_value(); }, 10s));
    EXPECT_EQ(platform::GetWindowThreadProcessId(*box), static_cast<std::uint32_t>(child.Pid()));

    EXPECT_TRUE(platform::DestroyWindow(*box));
    EXPECT_EQ(child.ReadLine(), "answer 1");
    EXPECT_EQ(child.Wait(), 0) << child.Rest();
}

struct Owner {
    const char* name;
    bool ownWindow;  // one of this process's own windows that is shown on the display
};

class X11OwnedMessageBox : public X11Test, public ::testing::WithParamInterface<Owner> {};

TEST_P(X11OwnedMessageBox, StaysWithItsOwner) {
    const RawWindow shown("Owner window");
    std::optional<platform::linux_host::OwnWindow> own;
    platform::WindowId owner{shown.Id()};
    if (GetParam().ownWindow) {
        own.emplace(u"Owner window", platform::linux_host::OwnWindowHandlers{});
        ASSERT_TRUE(own->SetX11Window(shown.Id()));
        owner = own->Id();
    }
    const BoxThread box(owner, u"Owned box", platform::MB_OK);
    const auto window = ShownWithTitle("Owned box");
    ASSERT_TRUE(window);
    const Server server;
    // The box's window exists a moment before it is shown and tied to its owner.
    EXPECT_TRUE(WaitUntil([&] { return server.WindowProperty(*window, XCB_ATOM_WM_TRANSIENT_FOR) == shown.Id(); }));
}

INSTANTIATE_TEST_SUITE_P(Owners, X11OwnedMessageBox,
                         ::testing::Values(Owner{"AnotherClientsWindow", false}, Owner{"OwnWindow", true}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
