#pragma once

// This process's children as /proc shows them, for tests and benchmarks of the browser engine:
// how many renderer processes it runs and how much memory the whole tree holds.

// The engine's renderer processes: the forks of the zygote it starts for them (the one without
// "--no-zygote-sandbox"), which keep the zygote's command line and so are counted by parent.
int EngineRendererCount();
// The proportional set size in KiB of this process and all its descendants; Processes (when
// given) gets how many there are.
long ProcessTreePssKiB(int *Processes = nullptr);
