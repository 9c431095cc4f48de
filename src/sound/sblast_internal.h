// State and operations shared by the parts of the sound layer.
#pragma once

#include <cstdint>

extern uint16_t po_voice_status;  // 0xFFFF while direct output runs

void po_stop();
// Puts the card's interrupt vector and the line's mask back if direct output hooked them.
void unhook_vector();
bool vector_hooked();
// Loads a card driver into far memory: 100, or the error code of the refusal.
int load_sbdriver(const char* driver_fn, uint8_t** driver_ptr);
// Refused driver file, for the messages of codes 6 to 8.
extern const char* errfile;
extern const char* sounddir;
