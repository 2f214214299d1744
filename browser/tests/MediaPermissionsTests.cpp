/*
 * Runs three permission rules over tables of literal values: which device masks may be asked for,
 * which page addresses yield an origin, and whether an answer still fits the page that asked. Each
 * test loops through its own table with non-fatal expectations, so one failing row does not hide
 * the rows after it. The tests share no state and open no browser or dialog, so their order does
 * not matter.
 */
#include "uMediaPermissions.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Bit 1 is the microphone and bit 2 the camera. One foreign bit refuses the whole mask instead of
// being dropped: 5 is 1 plus 4, and it gives no microphone prompt.
TEST(MediaPermissions, OnlyDeviceAudioAndVideoMayBeAskedAndEachHasItsName)
{
    const struct {
        std::uint32_t Mask;
        bool Valid;
        const char *Description;
    } Cases[] = {
        {0, false, ""},
        {1, true, "microphone"},
        {2, true, "camera"},
        {3, true, "camera and microphone"},
        {4, false, ""}, // screen capture
        {5, false, ""},
        {7, false, ""},
        {0x80000001u, false, ""},
        {0xFFFFFFFFu, false, ""},
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(ValidMediaRequest(Case.Mask), Case.Valid) << Case.Mask;
        EXPECT_EQ(MediaRequestDescription(Case.Mask), Case.Description) << Case.Mask;
    }
}

TEST(MediaPermissions, MediaOriginAcceptsHttpsAndLoopbackHttpOnly)
{
    const struct {
        std::string Url;
        std::string Origin; // empty: refused
    } Cases[] = {
        {"https://meet.example.com/room/42?x=1#y", "https://meet.example.com"},
        {"https://meet.example.com", "https://meet.example.com"},
        {"HTTPS://Meet.Example.com:8443/", "HTTPS://Meet.Example.com:8443"},
        {"http://localhost:8080/call", "http://localhost:8080"},
        {"http://LOCALHOST/", "http://LOCALHOST"},
        {"http://127.0.0.1:18719/", "http://127.0.0.1:18719"},
        {"http://[::1]:9000/a", "http://[::1]:9000"},
        {"https://[::1]/", "https://[::1]"},
        {"http://example.com/", ""},      // plain http on a public host
        {"http://127.0.0.2/", ""},
        {"http://localhost.example.com/", ""},
        {"http://10.0.0.1/", ""},
        {"data:text/html,<p>hi</p>", ""},
        {"file:///home/user/page.html", ""},
        {"about:blank", ""},
        {"null", ""},
        {"meet.example.com", ""},         // the gate would add a scheme: not canonical
        {" https://meet.example.com", ""}, // the gate would trim: not canonical
        {"https://user@meet.example.com/", ""},
        {"wss://meet.example.com/", ""},
        {"", ""},
        {"https://" + std::string(600, 'a') + ".com/", ""},                        // origin over 512 bytes
        {"https://a.com/" + std::string(4096 - 14, 'p'), "https://a.com"},         // 4096 bytes
        {"https://a.com/" + std::string(4097 - 14, 'p'), ""},                      // 4097 bytes
    };
    // The printed address is cut to 80 characters to keep the failure output of the longest rows
    // readable.
    for (const auto &Case : Cases)
        EXPECT_EQ(MediaOrigin(Case.Url), Case.Origin) << Case.Url.substr(0, 80);
}

// The first row is the unchanged page; each later row alters one input, so a failure points to a
// single condition.
TEST(MediaPermissions, AnAnswerBelongsOnlyToTheUnchangedPageThatAsked)
{
    const std::string Frame = "https://meet.example.com";
    // A full address, unlike the frame's bare origin: moving to /room2 on the same site already
    // voids the answer.
    const std::string Main = "https://meet.example.com/room";
    const struct {
        bool Closing, BrowserValid, FrameValid;
        std::int32_t NewGeneration;
        std::string NewFrame, NewMain;
        bool Valid;
    } Cases[] = {
        {false, true, true, 7, Frame, Main, true},
        {true, true, true, 7, Frame, Main, false},
        {false, false, true, 7, Frame, Main, false},
        {false, true, false, 7, Frame, Main, false},
        {false, true, true, 8, Frame, Main, false}, // navigated, even to the same address
        {false, true, true, 7, "https://other.example.com", Main, false},
        {false, true, true, 7, Frame, "https://meet.example.com/room2", false},
        {false, true, true, 7, Frame, "https://MEET.example.com/room", false}, // exact comparison
    };
    // The literal 7 is the generation at the time of asking.
    for (const auto &Case : Cases)
        EXPECT_EQ(MediaRequestStillValid(Case.Closing, Case.BrowserValid, Case.FrameValid, 7, Case.NewGeneration,
                                         Frame, Case.NewFrame, Main, Case.NewMain),
                  Case.Valid)
            << Case.Closing << Case.BrowserValid << Case.FrameValid << Case.NewGeneration << Case.NewFrame
            << Case.NewMain;
}
} // namespace
