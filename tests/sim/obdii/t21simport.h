#pragma once
// A T21 USB HID port whose device is the T16 simulator acting as a T21:
// the two ends of a packet socket pair, one served by the simulator, the
// other taken over by the raw HID layer with the T21's report descriptor,
// as the port's device. The program's real ports read /dev/hidraw*; this
// one moves the same 16-byte reports.

#include <cstdint>

class PDataPort;
class T16Simulator;

// Null when the pair cannot be made or the simulator already serves.
PDataPort* MakeSimulatedT21Port(T16Simulator& sim, uint32_t flags = 0);
