// The PC under the program: its clock, CPU state (interrupt flag, vector table), port bus,
// interrupt controller and devices, and the host it runs on. One Machine is current at a time;
// the program's calls (pc.h) go to it. Tests build a fresh one each.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos.h"
#include "pc.h"

namespace pc {

using Nanos = uint64_t;  // time on the PC's clock
inline constexpr Nanos NS_PER_MS = 1'000'000;

class Machine;
class AudioFifo;
class Dos;

inline constexpr Nanos NEVER = ~Nanos{0};

// A device that keeps time: brought up to the PC's clock at every interrupt point.
class Device {
 public:
  virtual ~Device() = default;
  virtual void advance(Nanos now) = 0;
  // The next moment the device must be advanced for what it does by the clock alone (its next
  // interrupt); NEVER when only the program or the speakers move it. A device that cannot say
  // is brought up every millisecond.
  virtual Nanos next_due(Nanos now) const { return now + NS_PER_MS; }
};

// The I/O ports of a device.
class PortHandler {
 public:
  virtual ~PortHandler() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

class PortBus {
 public:
  void attach(uint16_t first, uint16_t last, PortHandler* handler);
  void detach(PortHandler* handler);
  uint8_t in(uint16_t port);  // an open port reads 0xFF
  void out(uint16_t port, uint8_t value);

 private:
  std::array<PortHandler*, 0x10000> handlers_{};
  std::array<bool, 0x10000> reported_{};
};

// The interrupt controller as the CPU sees it (the 8259 pair).
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  // Takes the highest-priority request the controllers would let through now, marks it in
  // service and returns its vector; -1 when there is none.
  virtual int acknowledge() = 0;
};

// Keys as the host reports them; a character key carries its character.
enum class HostKey : uint8_t {
  Char,
  Enter,
  KpEnter,
  Escape,
  Backspace,
  Tab,
  Up,
  Down,
  Left,
  Right,
  Insert,
  Delete,
  Home,
  End,
  PgUp,
  PgDn,
  KpPlus,
  KpMinus,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
};

struct KeyEvent {
  HostKey key = HostKey::Char;
  char32_t ch = 0;  // HostKey::Char: the character typed (Unicode)
  bool shift = false;
  bool ctrl = false;  // with a letter: the control character (Ctrl-Q is 17)
  bool alt = false;
};

enum class MouseButton : uint8_t { Left = 0, Right = 1, Middle = 2 };

// What the host hands to the PC's keyboard and mouse.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void key(const KeyEvent& event) = 0;
  virtual void mouse_motion(int x, int y) = 0;  // screen pixels, 640 x 350
  virtual void mouse_button(MouseButton button, bool down) = 0;
  virtual void window_closed() = 0;
};

// What the host shows: the visual page with the mouse pointer over it.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  static constexpr int WIDTH = 640;
  static constexpr int HEIGHT = 350;
  // Changes whenever the picture does.
  virtual uint64_t generation() const = 0;
  // 0xRRGGBB for every pixel, row by row.
  virtual void compose(uint32_t* rgb) const = 0;
};

// The Linux machine the PC runs on.
class Host {
 public:
  virtual ~Host() = default;
  virtual Nanos now() = 0;
  // The program waits with nothing to do for `ns`.
  virtual void idle(Nanos ns) = 0;
  // A poll found nothing: the program waits for whatever comes next. At least a millisecond by
  // the host's clock; a host in real time may sleep until its next input, the speakers' next
  // need or the machine's next due interrupt, whichever comes first.
  virtual void wait(Machine& machine) {
    (void)machine;
    idle(NS_PER_MS);
  }
  // Lets the host catch up: input events, audio consumed, the picture presented.
  virtual void pump(Machine& machine) = 0;
  // Graphics mode: from now on the host shows the machine's video source. False, with a
  // readable reason, when it cannot (no display).
  virtual bool open_display(std::string& reason) = 0;
  virtual void close_display() = 0;
  // The machine is built on the host, and about to be taken down: the host may start and must
  // stop using its audio FIFO here.
  virtual void attach(Machine& machine) { (void)machine; }
  virtual void detach(Machine& machine) { (void)machine; }
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The CPU.
  bool interrupt_flag = true;
  std::array<isr_t, 256> vectors{};

  PortBus ports;
  InterruptController* pic = nullptr;
  Host* host = nullptr;          // none: a manual clock that moves only by idle()
  InputSink* input = nullptr;    // the keyboard and mouse, once installed
  VideoSource* video = nullptr;  // the graphics adapter, once installed
  AudioFifo* audio = nullptr;    // what the host's speakers play
  Dos* dos = nullptr;            // the DOS services of the C library

  // Software interrupt services (BIOS, DOS, drivers) reached through int86.
  std::array<std::function<void(REGS&)>, 256> services{};
  // The segment registers of the call being served (set by int86x).
  SREGS segs{};

  void add_device(Device* device);
  void remove_device(Device* device);

  Nanos now() const;
  // The program waits: time passes on the host's terms, a millisecond at a time, each step
  // ending in an interrupt point.
  void idle(Nanos ns);
  // A poll that found nothing: the host's wait, then an interrupt point.
  void wait();
  // The earliest moment a device is due, NEVER when none is.
  Nanos next_due() const;
  // Interrupt handlers run so far: a waiting host sees that something happened.
  uint64_t interrupts_served() const { return served_; }
  // A poll of the keyboard that found something. A keyboard test takes about a microsecond:
  // free on a clock that counts in milliseconds, except that a thousand of them in a row with
  // the clock standing still let a millisecond pass, so a program that keeps finding the same
  // key (the closed window's Escape) while it waits still sees time move.
  static constexpr int ANSWERED_POLLS_PER_MS = 1000;
  void poll_answered();
  // Host catch-up, devices to the present, then the interrupts that are due.
  void interrupt_point();
  // Delivers pending interrupts while the flag is set.
  void deliver();

  static Machine* current();

 private:
  std::vector<Device*> devices_;
  Nanos manual_now_ = 0;
  int answered_polls_ = 0;  // since the clock last moved by idle()
  uint64_t served_ = 0;
  int pump_depth_ = 0;
  Machine* previous_ = nullptr;
};

}  // namespace pc
