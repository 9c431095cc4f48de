// The console input of the C library, over the keyboard of this machine's console.
#include "conio.h"

#include "graphics_console.h"

namespace {

pc::BiosKeyboard* keyboard() {
  pc::Console* c = pc::Console::current();
  return c ? &c->keyboard : nullptr;
}

}  // namespace

int kbhit() {
  pc::Machine* m = pc::Machine::current();
  if (!m) return 0;
  m->interrupt_point();
  pc::BiosKeyboard* k = keyboard();
  if (k && k->ready()) {
    m->poll_answered();
    return 1;
  }
  pc_idle();
  return 0;
}

int getch() {
  // Without a keyboard nothing would ever come: read as Escape.
  if (!keyboard()) return 27;
  while (!kbhit()) {
  }
  pc::BiosKeyboard* k = keyboard();
  return k ? k->read() : 27;
}
