// The drum machine's page in the system's headless Chromium, driven by page_run.js: a plan of
// steps in one browser, and what the page showed, played and kept, read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "grovik_run.h"
#include "picture.h"

namespace web_test {

namespace fs = std::filesystem;

// A step of a plan, written as the JSON the driver reads.
struct Plan {
  std::vector<std::string> steps;
  Plan& open(const std::string& query) { return add("open", quote(query)); }
  Plan& scripted(const std::string& script) { return open("script=/run/" + script); }
  Plan& reload() { return add("reload", "true"); }
  Plan& ended(int ms = 120000) { return add("ended", std::to_string(ms)); }
  Plan& until(const std::string& expr, int ms = 20000);
  Plan& collect(const std::string& prefix) { return add("collect", quote(prefix)); }
  Plan& canvas(const std::string& file) { return add("canvas", quote(file)); }
  Plan& screenshot(const std::string& file) { return add("screenshot", quote(file)); }
  Plan& key(const std::string& name) { return add("key", quote(name)); }
  Plan& move(app_test::Point p) { return add("move", point(p)); }
  Plan& click(app_test::Point p) { return add("click", point(p)); }
  Plan& wait(int ms) { return add("wait", std::to_string(ms)); }
  Plan& copy(const std::string& from, const std::string& to) {
    return add("copy", "[" + quote(from) + ", " + quote(to) + "]");
  }
  Plan& upload(const std::vector<std::string>& files);
  Plan& download(const std::string& name) { return add("download", quote(name)); }
  Plan& measure(int ms, const std::string& name);
  // NAME made into a `kind` ("wav" or "midi") file by the page's button.
  Plan& exported(const std::string& name, const std::string& kind) {
    return add("export", quote(name) + ", " + quote("kind") + ": " + quote(kind));
  }
  Plan& url(const std::string& path) { return add("url", quote(path)); }
  // A reload as a person makes it: the page's kept files answer when the server is gone.
  Plan& reload_kept() { return add("reload", quote("kept")); }
  Plan& stop_server() { return add("server", quote("stop")); }
  Plan& start_server() { return add("server", quote("start")); }
  Plan& eval(const std::string& expr) { return add("eval", quote(expr)); }
  Plan& press(const std::string& selector) { return add("press", quote(selector)); }
  Plan& tap(app_test::Point p) { return add("tap", point(p)); }
  Plan& long_press(app_test::Point p) { return add("longPress", point(p)); }
  Plan& viewport(int w, int h) {
    return add("viewport", "[" + std::to_string(w) + ", " + std::to_string(h) + "]");
  }
  Plan& png(const std::string& file) { return add("png", quote(file)); }
  Plan& view(const std::string& file) { return add("view", quote(file)); }
  Plan& manifest() { return add("manifest", "true"); }
  std::string json() const;
  // The number of the step added last, for its answer in the result (steps.N.NAME).
  std::string last() const { return std::to_string(steps.size() - 1); }

  static std::string quote(const std::string& s);

 private:
  Plan& add(const std::string& key, const std::string& value) {
    steps.push_back("{" + quote(key) + ": " + value + "}");
    return *this;
  }
  static std::string point(app_test::Point p) {
    return "[" + std::to_string(p.x) + ", " + std::to_string(p.y) + "]";
  }
};

// `name value` lines as the driver writes them: what the page said, or the steps' answers.
struct Said {
  std::map<std::string, std::string> values;
  bool ok = false;
  std::string operator[](const std::string& name) const;
  double number(const std::string& name) const;
  // A list written with | between its items.
  std::vector<std::string> list(const std::string& name) const;
};
Said read_said(const fs::path& file);

// Whether the browser tests can run here: Chromium, Node and the built page; why not when not.
bool page_ready(std::string& why);

struct PageRun {
  fs::path dir;
  int status = -1;
  std::string output;  // the driver's own report
  Said result;         // result.txt: steps.N.NAME for each step's answer
  // What the page said at collect PREFIX.
  Said said(const std::string& prefix) const { return read_said(dir / (prefix + "-page.txt")); }
  fs::path file(const std::string& name) const { return dir / name; }
};

// Runs `plan` in a fresh browser; `dir` holds the scripts and files the plan names (served at
// /run/) and gets everything the driver writes.
PageRun run_page(const Plan& plan, const fs::path& dir, const fs::path& page = GROVIK_WEB_PAGE);

// Stereo pairs, left then right.
struct Frame {
  uint8_t left = 0x80, right = 0x80;
  bool operator==(const Frame&) const = default;
};
std::vector<Frame> read_pairs(const fs::path& raw);
// grvtool render IN with `options`, as the speakers get it.
std::vector<Frame> rendered(const fs::path& dir, const std::string& in,
                            const std::vector<std::string>& options);
// Where `part` first lies whole in `all`; -1 when it does not.
long find_frames(const std::vector<Frame>& all, const std::vector<Frame>& part,
                 std::size_t from = 0);

// The canvas read back (RGBA bytes) as a picture.
bool read_rgba(const fs::path& file, screen_test::Picture& out);

std::vector<uint8_t> bytes_of(const fs::path& file);

}  // namespace web_test
