#pragma once

// Rules of the camera and microphone requests of hosted pages: which requests may be asked at
// all, how they are named to the user, and when an answer still belongs to the page that asked.

#include <cstdint>
#include <string>

// Bit 0 of a request mask: the microphone; bit 1: the camera.
constexpr std::uint32_t MediaMicrophone = 1;
constexpr std::uint32_t MediaCamera = 2;

// Mask is 1, 2 or 3: device audio and/or video only; screen capture and every other bit are
// refused.
bool ValidMediaRequest(std::uint32_t Mask);

// 1 "microphone", 2 "camera", 3 "camera and microphone", anything else empty.
std::string MediaRequestDescription(std::uint32_t Mask);

// The origin (scheme, "://" and authority) of a requesting address that may be asked, or empty:
// the address must be at most 4096 bytes and canonical for NormalizeCustomServiceURL, its origin
// at most 512 bytes; https is always accepted, plain http only for localhost, 127.0.0.1 and ::1.
std::string MediaOrigin(const std::string &Url);

// True exactly when the view is not closing, the browser and the frame are still valid, no
// main-frame navigation happened (equal generations) and both addresses are unchanged (exact).
bool MediaRequestStillValid(bool Closing, bool BrowserValid, bool FrameValid, std::int32_t OldGeneration,
                            std::int32_t NewGeneration, const std::string &OldFrameUrl,
                            const std::string &NewFrameUrl, const std::string &OldMainUrl,
                            const std::string &NewMainUrl);
