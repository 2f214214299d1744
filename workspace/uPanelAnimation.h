#pragma once

// The side panel's width for a workspace width, and its slide.

#include <cstdint>

// WorkspaceWidth - 170, kept within 150..334, and never wider than the workspace (a negative
// width counts as 0).
std::int32_t WorkspacePanelWidth(std::int32_t WorkspaceWidth);
// The width Elapsed ms into a slide of Duration ms from FromWidth to ToWidth: a cubic ease-out,
// ToWidth once the slide is over (or when Duration is 0).
std::int32_t AnimatedPanelWidth(std::int32_t FromWidth, std::int32_t ToWidth, std::uint64_t Elapsed,
                                std::uint64_t Duration);
