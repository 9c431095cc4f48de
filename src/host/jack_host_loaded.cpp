// The JACK part, loaded on the first request for it.
#include "jack_host_factory.h"
#include "module_load.h"

namespace pc {

std::unique_ptr<CapturingHost> make_jack_host(std::unique_ptr<CapturingHost>& inner,
                                              PlayLink*& link, std::string& error) {
  using Entry = decltype(&grovik_new_jack_host);
  static Entry entry = nullptr;
  if (!entry) {
    std::string why;
    entry = reinterpret_cast<Entry>(module_entry("grovik-jack.so", "grovik_new_jack_host", why));
    if (!entry) {
      error = "JACK needs grovik-jack.so: " + why;
      return nullptr;
    }
  }
  char why[256] = {};
  link = nullptr;
  CapturingHost* host = entry(inner.get(), &link, why, sizeof why);
  if (!host) {
    error = why;
    return nullptr;
  }
  (void)inner.release();  // the JACK host has it now
  return std::unique_ptr<CapturingHost>(host);
}

}  // namespace pc
