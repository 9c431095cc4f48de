// The mixing engine's inner step, for the benchmark and the tests: one slice of the running
// program mixed into buffer calcsamp_idx, the ring then moved on by one.
#pragma once

void mix_slice();
