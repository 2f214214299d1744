/*
 * Plain width arithmetic without state or a clock: the caller supplies the time.
 */
#include "uPanelAnimation.h"

#include <algorithm>
#include <cmath>

std::int32_t WorkspacePanelWidth(std::int32_t WorkspaceWidth)
{
    const std::int32_t Workspace = std::max(WorkspaceWidth, 0);
    // A workspace of 100 clamps to 150, and the outer min brings it back to 100.
    return std::min(std::clamp(Workspace - 170, 150, 334), Workspace);
}

std::int32_t AnimatedPanelWidth(std::int32_t FromWidth, std::int32_t ToWidth, std::uint64_t Elapsed,
                                std::uint64_t Duration)
{
    if (Duration == 0 || Elapsed >= Duration)
        return ToWidth;
    // Rest falls from 1 to 0: halfway, 0 to 334 is already at 292.
    const double Rest = 1.0 - static_cast<double>(Elapsed) / static_cast<double>(Duration);
    return static_cast<std::int32_t>(
        std::lround(FromWidth + (ToWidth - FromWidth) * (1.0 - Rest * Rest * Rest)));
}
