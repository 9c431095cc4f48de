// State and operations shared by the parts of the sound layer.
#pragma once

#include <cstdint>

extern uint16_t po_voice_status;  // 0xFFFF while direct output runs

void po_stop();
// Puts the card's interrupt vector and the line's mask back if direct output hooked them.
void unhook_vector();
bool vector_hooked();
// Refused driver file, for the messages of codes 6 to 8.
extern const char* errfile;
extern const char* sounddir;
