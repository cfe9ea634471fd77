/*
 * Runs the SDL window through its public calls under the dummy video driver, then checks the small
 * platform helpers beside it: renderer names, key codes, the clock and the fatal message box.
 * Input is faked by pushing SDL events into the queue and calling pumpEvents, which turns them
 * into calls on the WindowEvents handlers. Drawing is checked by presenting a back buffer and
 * reading the window's pixels back through Screenshot. Order matters: a window is created before
 * its display, and whatever creation queued is pumped away before events are counted.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "gfx/surface.h"
#include "platform/instance_channel.h"
#include "platform/posix_clock.h"
#include "platform/sdl_platform.h"

namespace cvk {
namespace {

// These tests run under SDL's dummy video driver (CTest sets it; set here
// too so the binary also runs on its own).
class SdlWindowTest : public ::testing::Test {
  protected:
    // The last argument 0 keeps a driver already set in the environment. This runs once, before
    // the suite's first test, so the variable is in place before a window is made.
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 0); }
};

TEST_F(SdlWindowTest, ClientAreaIs587x256TimesTheScale) {
    SdlWindow window;
    // Set before the window exists, so create has to carry the stored caption over to the new
    // window's title.
    window.setCaption("Corvink 0.1.0");
    window.create(kBackBufferWidth, kBackBufferHeight);
    int w = 0, h = 0;
    window.getClientSize(w, h);
    EXPECT_EQ(w, 587);
    EXPECT_EQ(h, 256);
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdlWindow()), "Corvink 0.1.0");
    window.setClientScale(2);
    window.getClientSize(w, h);
    EXPECT_EQ(w, 1174);
    EXPECT_EQ(h, 512);
    window.setClientScale(7);  // out of range: 1
    window.getClientSize(w, h);
    EXPECT_EQ(w, 587);
    EXPECT_EQ(h, 256);
    window.setCaption("Corvink 0.1.0 - Now Loading");
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdlWindow()), "Corvink 0.1.0 - Now Loading");
    // A path that is no UTF-8 is shown with its stray bytes replaced (the
    // window system refuses such a title); the caption keeps the bytes.
    window.setCaption("Corvink - /s/\xFF\xE3\x81.bms");
    // Three bytes are stray here: 0xFF never occurs in UTF-8, and 0xE3 0x81 begins a three-byte
    // character that the full stop cuts short. Each becomes its own U+FFFD, written EF BF BD, so
    // three replacements are expected, not one for the broken pair.
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdlWindow()),
                 "Corvink - /s/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.bms");
    EXPECT_EQ(window.caption(), "Corvink - /s/\xFF\xE3\x81.bms");
    window.setPosition(30, 40);
    int x = 0, y = 0;
    window.getPosition(x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    window.getScreenSize(w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
}

// What the window shows, as 0x00RRGGBB: the window surface, or what the
// renderer drew.
std::vector<uint32_t> Screenshot(SdlWindow& window, int w, int h) {
    // One 32-bit value per pixel, row after row with no padding, so pixel (x, y) is at y * w + x
    // and a row takes w * 4 bytes in both conversions below.
    std::vector<uint32_t> shot(std::size_t(w) * std::size_t(h));
    if (window.presentPath() == PresentPath::kWindowSurface) {
        SDL_Surface* s = SDL_GetWindowSurface(window.sdlWindow());
        // A failure or a size other than the expected one gives an empty vector. Callers must
        // check the size before they index into it.
        if (!s || s->w != w || s->h != h) return {};
        if (SDL_ConvertPixels(w, h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGB888,
                              shot.data(), w * 4) != 0)
            return {};
    } else {
        SDL_Renderer* renderer = SDL_GetRenderer(window.sdlWindow());
        if (!renderer || SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888,
                                              shot.data(), w * 4) != 0)
            return {};
    }
    // SDL's RGB888 is a 32-bit format whose top byte carries no colour and may hold anything, so
    // it is cleared before pixels are compared.
    for (uint32_t& p : shot) p &= 0xFFFFFF;
    return shot;
}

TEST_F(SdlWindowTest, PresentDrawsTheBackBufferEnlargedWithWholePixels) {
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    ASSERT_TRUE(window.createDisplay());
    // No graphics card behind the dummy driver: the window's own pixels.
    EXPECT_EQ(window.presentPath(), PresentPath::kWindowSurface);
    Surface back(kBackBufferWidth, kBackBufferHeight);
    // The marked pixels are the first two of the top row, the very last one, and one inside.
    // Together they show a shifted origin, a lost last row or column, and a wrong scale factor.
    back.row(0)[0] = 0xFF0000;
    back.row(0)[1] = 0x00FF00;
    back.row(255)[586] = 0x0000FF;
    back.row(100)[300] = 0x123456;
    for (int scale : {1, 2, 3}) {
        window.setClientScale(scale);  // a new size after the display exists
        window.present(back.pixels.data(), back.width, back.height);
        const int w = 587 * scale, h = 256 * scale;
        const std::vector<uint32_t> shot = Screenshot(window, w, h);
        // An assertion, not an expectation: the lambda below would read outside an empty shot.
        ASSERT_EQ(shot.size(), std::size_t(w) * std::size_t(h)) << "scale " << scale;
        auto at = [&](int x, int y) {
            return shot[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        };
        // Each source pixel must fill a scale by scale block. At scale 3, pixel (300, 100) covers
        // x 900 to 902 and y 300 to 302; the last check reads its bottom row, 302, at all three x
        // positions.
        for (int d = 0; d < scale; ++d) {
            EXPECT_EQ(at(d, d), 0xFF0000u) << scale;
            EXPECT_EQ(at(scale + d, 0), 0x00FF00u) << scale;
            EXPECT_EQ(at(w - 1 - d, h - 1), 0x0000FFu) << scale;
            EXPECT_EQ(at(300 * scale + d, 100 * scale + scale - 1), 0x123456u) << scale;
        }
        // The pixels just outside the marked blocks must still be black. Smoothing or an
        // enlargement off by one would let colour spill into them.
        EXPECT_EQ(at(2 * scale, 0), 0u) << scale;
        EXPECT_EQ(at(w - 1 - scale, h - 1), 0u) << scale;
        EXPECT_EQ(at(300 * scale - 1, 100 * scale), 0u) << scale;
    }
    window.releaseDisplay();
    EXPECT_EQ(window.presentPath(), PresentPath::kNone);
    window.present(back.pixels.data(), back.width,
                   back.height);  // without a display device: nothing, no crash
}

TEST_F(SdlWindowTest, ChangedRowsReachTheWindowAndAnExposeRepaintsAll) {
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    window.setClientScale(2);
    ASSERT_TRUE(window.createDisplay());
    ASSERT_EQ(window.presentPath(), PresentPath::kWindowSurface);
    // Drains the events queued by the resize with no handlers set. Otherwise a leftover event
    // could force a full repaint later and hide an error in the changed-rows path.
    window.pumpEvents({});  // the size change is behind us
    Surface back(kBackBufferWidth, kBackBufferHeight);
    // Gives every pixel its own value: y stays below 256 and fills the low byte, x sits above it.
    // The largest is 586 * 256 + 255 = 150271, well within 24 bits, so a row or column drawn in
    // the wrong place always shows.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 587; ++x) back.row(y)[x] = uint32_t(x * 256 + y);
    // Halving the window coordinates finds the source pixel at scale 2. Mismatches are counted and
    // reported once, since an expectation for each of the 601088 pixels could flood the log. The
    // size assertion leaves just this lambda, not the whole test.
    auto expectShows = [&](const Surface& b, const char* what) {
        const std::vector<uint32_t> shot = Screenshot(window, 1174, 512);
        ASSERT_EQ(shot.size(), 1174u * 512u) << what;
        int64_t wrong = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1174; ++x)
                wrong += shot[std::size_t(y) * 1174 + std::size_t(x)] != b.row(y / 2)[x / 2];
        EXPECT_EQ(wrong, 0) << what;
    };
    window.present(back.pixels.data(), back.width, back.height);
    expectShows(back, "first frame");
    back.row(7)[3] = 0xABCDEF;      // one row near the top,
    back.row(200)[500] = 0x13579B;  // one far below, and the rows between
    window.present(back.pixels.data(), back.width, back.height);
    expectShows(back, "two rows changed");
    // Nothing differs from the last frame here, and the window must still show all of it.
    window.present(back.pixels.data(), back.width, back.height);
    expectShows(back, "the same frame again");
    // The window system loses the window's pixels and says so.
    SDL_Surface* s = SDL_GetWindowSurface(window.sdlWindow());
    ASSERT_NE(s, nullptr);
    // Blackens the window's surface behind the window class's back. The back buffer has not
    // changed since the last present, so comparing rows alone would find nothing to draw; the
    // expose event has to force every row out again.
    SDL_FillRect(s, nullptr, 0);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(window.sdlWindow());
    // SDL copies the event into its queue, so the local one may be changed and pushed again.
    SDL_PushEvent(&e);
    window.pumpEvents({});
    window.present(back.pixels.data(), back.width, back.height);
    expectShows(back, "after an expose");
}

TEST(SoftwareGl, CpuRasterisersAreToldFromGraphicsCards) {
    // The pairs worth noting: zink counts as a CPU renderer because the name it wraps is llvmpipe,
    // while the AMD card also mentions LLVM and must not count. An empty or null name is taken as
    // not software.
    const struct {
        const char* name;
        bool cpu;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Software Rasterizer", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
        {"Apple Software Renderer", true},
        {"GDI Generic", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    // The null name is replaced before streaming, because a null char pointer must not be written
    // to a stream.
    for (const auto& c : cases)
        EXPECT_EQ(IsSoftwareGlRenderer(c.name), c.cpu) << (c.name ? c.name : "(null)");
}

TEST_F(SdlWindowTest, EventsReachTheirHandlersOnlyWhenPumped) {
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    int closes = 0, doubles = 0, wheel = 0;
    std::vector<std::string> drops;
    WindowEvents events;
    events.onCloseRequest = [&] { ++closes; };
    events.onDoubleClick = [&] { ++doubles; };
    events.onMouseWheel = [&](int d) { wheel += d; };
    events.onFilesDropped = [&](const std::vector<std::string>& p) {
        drops.insert(drops.end(), p.begin(), p.end());
    };
    window.pumpEvents(events);  // whatever creation queued
    closes = doubles = wheel = 0;

    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // The receiver of a drop event frees the name with SDL_free, so it has to come from SDL's
    // allocator; a literal must not be put here. No begin or complete event surrounds this drop,
    // and it must be delivered all the same.
    e.drop.file = SDL_strdup("/songs/曲 a.bms");
    e.drop.windowID = SDL_GetWindowID(window.sdlWindow());
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 2;
    SDL_PushEvent(&e);
    e.button.clicks = 1;  // a single click opens nothing
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // preciseY stays 0, so the -2 has to come from the whole count in y.
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(window.sdlWindow());
    SDL_PushEvent(&e);
    EXPECT_TRUE(drops.empty());  // nothing is delivered between pumps
    window.pumpEvents(events);
    EXPECT_EQ(drops, std::vector<std::string>{"/songs/曲 a.bms"});
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(wheel, -2);
    EXPECT_EQ(closes, 1);
}

TEST_F(SdlWindowTest, SmoothScrollAddsUpToNotchesAndDropsComeAsOneList) {
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    std::vector<int> notches;
    std::vector<std::vector<std::string>> drops;
    WindowEvents events;
    events.onMouseWheel = [&](int n) { notches.push_back(n); };
    events.onFilesDropped = [&](const std::vector<std::string>& p) { drops.push_back(p); };
    window.pumpEvents(events);
    notches.clear();
    // Sets the precise and whole amounts separately, as a smooth-scrolling device does when it
    // reports a fraction of a notch with a whole count of 0.
    auto wheel = [&](float precise, int whole, bool flipped = false) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = whole;
        e.wheel.preciseY = precise;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
    };
    // Four quarter notches away from the user make one notch; a reversed
    // device counts the other way; two notches in one event are two.
    for (int i = 0; i < 4; ++i) wheel(0.25f, 0);
    wheel(1.0f, 1, true);
    wheel(-2.0f, -2);
    wheel(-0.5f, 0);
    // The four quarters sum to exactly 1 and give one notch, the flipped 1 gives -1, and -2
    // arrives as a single call. The last -0.5 is not yet a notch and must be kept.
    window.pumpEvents(events);
    EXPECT_EQ(notches, (std::vector<int>{1, -1, -2}));
    // Completes the -0.5 left from the previous pump, so the remainder has to survive between
    // pumps.
    wheel(-0.5f, 0);
    window.pumpEvents(events);
    EXPECT_EQ(notches, (std::vector<int>{1, -1, -2, -1}));

    const Uint32 id = SDL_GetWindowID(window.sdlWindow());
    SDL_Event e{};
    // Begin and complete bracket the three files; the handler must be called once with all of
    // them, in the order they came.
    e.type = SDL_DROPBEGIN;
    e.drop.windowID = id;
    SDL_PushEvent(&e);
    for (const char* f : {"/a/1.txt", "/a/2.bms", "/a/3.bms"}) {
        e = {};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(f);
        e.drop.windowID = id;
        SDL_PushEvent(&e);
    }
    e = {};
    e.type = SDL_DROPCOMPLETE;
    e.drop.windowID = id;
    SDL_PushEvent(&e);
    window.pumpEvents(events);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (std::vector<std::string>{"/a/1.txt", "/a/2.bms", "/a/3.bms"}));
}

TEST_F(SdlWindowTest, AMoveWithTheButtonHeldIsATitleBarDragUntilReleased) {
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    bool held = false;
    // The probe supplies the button state, so the test presses and releases the button by setting
    // held.
    window.setButtonProbe([&] { return held; });
    std::vector<std::string> seen;
    WindowEvents events;
    events.onTitleBarDrag = [&] { seen.push_back("drag"); };
    events.onTitleBarRelease = [&] { seen.push_back("release"); };
    window.pumpEvents(events);
    auto moved = [&] {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_MOVED;
        e.window.windowID = SDL_GetWindowID(window.sdlWindow());
        SDL_PushEvent(&e);
    };
    moved();  // placed by the window manager: no button, no drag
    window.pumpEvents(events);
    EXPECT_TRUE(seen.empty());
    held = true;
    moved();
    moved();
    window.pumpEvents(events);
    moved();
    window.pumpEvents(events);  // still held: one drag so far
    EXPECT_EQ(seen, std::vector<std::string>{"drag"});
    held = false;
    // No event is queued here: the release is noticed by asking the probe during a pump. The
    // second pump shows that it is reported once.
    window.pumpEvents(events);
    window.pumpEvents(events);
    EXPECT_EQ(seen, (std::vector<std::string>{"drag", "release"}));
}

TEST_F(SdlWindowTest, ASecondStartsCommandLineArrivesWhenEventsArePumped) {
    char tmpl[] = "/tmp/cvk-pump-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    InstanceChannel channel(tmpl);
    ASSERT_EQ(channel.start(""), InstanceChannel::Role::kFirst);
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    // The window keeps using this channel while it pumps, so the channel is declared first and
    // outlives it.
    window.setInstanceChannel(&channel);
    std::vector<std::string> got;
    WindowEvents events;
    events.onHandOff = [&](const std::string& m) {
        got.push_back(m);
        return HandOffResult{};
    };
    bool handedOff = false;
    // start blocks until it is answered, so it needs its own thread while this one pumps. The
    // plain bool is read after join, which makes the write visible.
    std::thread second([&] {
        InstanceChannel c(tmpl);
        handedOff = c.start("-P -N3", 5000) == InstanceChannel::Role::kHandedOff;
    });
    // Gives up after about three seconds, inside the sender's limit of five. No pump follows the
    // one that fills got, so the answer must not depend on a later one.
    for (int i = 0; i < 300 && got.empty(); ++i) {
        window.pumpEvents(events);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    second.join();
    EXPECT_TRUE(handedOff);
    EXPECT_EQ(got, std::vector<std::string>{"-P -N3"});
    channel.close();
    std::filesystem::remove_all(tmpl);
}

TEST_F(SdlWindowTest, SigtermAndSigintBecomeTheCloseRequest) {
    SdlWindow window;
    // SDL's signal handlers come with its event system, so the window is created before raising.
    // Under the default action either signal would end the test program.
    window.create(kBackBufferWidth, kBackBufferHeight);
    int closes = 0;
    WindowEvents events;
    events.onCloseRequest = [&] { ++closes; };
    window.pumpEvents(events);
    closes = 0;
    for (int sig : {SIGTERM, SIGINT}) {
        std::raise(sig);  // SDL's handler queues SDL_QUIT; the process lives on
        window.pumpEvents(events);
    }
    EXPECT_EQ(closes, 2);
}

TEST_F(SdlWindowTest, KeyStateAndFrameRate) {
    SdlWindow window;
    EXPECT_FALSE(window.isKeyDown(65));  // before the window exists
    window.create(kBackBufferWidth, kBackBufferHeight);
    // Covers codes below 0 and above 255 as well, which must read as not pressed rather than index
    // past a key table.
    for (int vk : {-1, 0, 27, 65, 255, 256, 100000}) EXPECT_FALSE(window.isKeyDown(vk)) << vk;
    // Zero is accepted, since SDL reports 0 when a display's rate is unknown.
    EXPECT_GE(window.refreshRate(), 0);
    // createDisplay was never called here, so releasing must cope with having nothing to release.
    window.releaseDisplay();
}

TEST(VirtualKeys, MapToTheirSdlKeys) {
    // vk is a Windows virtual-key code; a and b are the SDL keys it stands for, with SDLK_UNKNOWN
    // filling an unused place. Shift, Ctrl and Enter need both, as either physical key counts.
    struct Case {
        int vk;
        SDL_Keycode a, b;
    };
    const Case cases[] = {
        {65, SDLK_a, SDLK_UNKNOWN},         {90, SDLK_z, SDLK_UNKNOWN},
        {48, SDLK_0, SDLK_UNKNOWN},         {57, SDLK_9, SDLK_UNKNOWN},
        {96, SDLK_KP_0, SDLK_UNKNOWN},      {105, SDLK_KP_9, SDLK_UNKNOWN},
        {112, SDLK_F1, SDLK_UNKNOWN},       {113, SDLK_F2, SDLK_UNKNOWN},
        {16, SDLK_LSHIFT, SDLK_RSHIFT},     {17, SDLK_LCTRL, SDLK_RCTRL},
        {13, SDLK_RETURN, SDLK_KP_ENTER},   {27, SDLK_ESCAPE, SDLK_UNKNOWN},
        {32, SDLK_SPACE, SDLK_UNKNOWN},     {37, SDLK_LEFT, SDLK_UNKNOWN},
        {38, SDLK_UP, SDLK_UNKNOWN},        {39, SDLK_RIGHT, SDLK_UNKNOWN},
        {40, SDLK_DOWN, SDLK_UNKNOWN},      {36, SDLK_HOME, SDLK_UNKNOWN},
        {35, SDLK_END, SDLK_UNKNOWN},       {33, SDLK_PAGEUP, SDLK_UNKNOWN},
        {34, SDLK_PAGEDOWN, SDLK_UNKNOWN},  {0, SDLK_UNKNOWN, SDLK_UNKNOWN},
        {1000, SDLK_UNKNOWN, SDLK_UNKNOWN},
    };
    for (const Case& c : cases) {
        const auto keys = VirtualKeyToSdlKeys(c.vk);
        EXPECT_EQ(keys[0], c.a) << c.vk;
        EXPECT_EQ(keys[1], c.b) << c.vk;
    }
    // No two codes share a key, apart from the generic Shift, Ctrl and Alt
    // and their left and right forms.
    std::set<SDL_Keycode> seen;
    for (int vk = 0; vk < 256; ++vk) {
        if (vk == 16 || vk == 17 || vk == 18) continue;
        // The filler SDLK_UNKNOWN is left out, as it would repeat for nearly every code. insert
        // reports false when a key was already claimed by an earlier code.
        for (SDL_Keycode k : VirtualKeyToSdlKeys(vk))
            if (k != SDLK_UNKNOWN) {
                EXPECT_TRUE(seen.insert(k).second) << vk;
            }
    }
}

TEST(PosixClockTest, CountsMillisecondsAndSleeps) {
    PosixClock clock;
    const uint32_t t0 = clock.timeGetTime();
    clock.sleep(20);
    // Unsigned subtraction stays right when the 32-bit counter wraps: from 0xFFFFFFF0 to
    // 0x00000010 gives 32.
    const uint32_t elapsed = clock.timeGetTime() - t0;
    EXPECT_GE(elapsed, 20u);
    // A wide upper bound, so a busy machine that wakes the thread late does not fail the test.
    EXPECT_LT(elapsed, 2000u);
    const std::string folder = ExecutableFolder();
    EXPECT_EQ(folder.back(), '/');
    // The test binary lives in the build folder.
    EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(CORVINK_BINARY_DIR));
}

TEST(SdlMessageBoxTest, WithoutADisplayTheTextGoesToStderr) {
    // The dummy driver has no screen to show a box on, whatever DISPLAY says.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlMessageBox box;
    testing::internal::CaptureStderr();
    box.showFatal("Corvink 0.1.0", "「ErrorNo.-2 DirectDraw init failed. @StartUp」");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Corvink 0.1.0"), std::string::npos);
    EXPECT_NE(err.find("DirectDraw init failed."), std::string::npos);
}

}  // namespace
}  // namespace cvk
