#pragma once
// The process's one-time set-up of the signal-processing library: processor detection and the choice of
// every operation's build. Whoever needs the library first runs it; later calls do nothing.

// Runs the set-up once per process under a process-wide lock; returns the status of that first run.
int InitSignalProcessingOnce();
