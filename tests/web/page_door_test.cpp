// The page as the front door, in headless Chromium: a drum file shared by a link and opened from
// one, a damaged link refused, nothing lost when a name is taken, the keys the program's again
// after a side control, the picture scaled evenly, touch, the kit chosen, the manifest, and the
// page kept by its service worker so that it opens, draws and plays with the server gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "e2e_run.h"
#include "kit_bytes.h"
#include "page_fixture.h"
#include "shell_quote.h"

namespace web_test {
namespace {

using app_test::Point;
using app_test::Script;
using app_test::window_cell;
using screen_test::Picture;
using screen_test::read_png;

// A file that cannot be opened comes back as an empty string, so the callers' checks on the
// contents are what show that it was not there.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Node's own zlib, apart from the page: raw DEFLATE and base64url both ways.
std::string node_run(const std::string& code, const fs::path& file) {
  // Node's answer goes to a file beside the input and is read back in binary, so packed bytes,
  // zeros among them, arrive unchanged. With -e there is no script path, so the file is
  // process.argv[1] in the code.
  const fs::path out = file.string() + ".out";
  const std::string cmd =
      test_support::shell_quote(GROVIK_NODE) + " -e " + test_support::shell_quote(code) + " " +
      test_support::shell_quote(file.string()) + " > " + test_support::shell_quote(out.string());
  // A failed run marks the test as failed but does not stop it: the caller still gets whatever
  // reached the output file, perhaps nothing.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return slurp(out);
}
// Node writes base64url without = padding, so the text can stand in a URL's fragment without
// escaping.
std::string link_data(const fs::path& file) {
  return node_run(
      "process.stdout.write(require('zlib').deflateRawSync(require('fs').readFileSync("
      "process.argv[1])).toString('base64url'))",
      file);
}
// The stream has its own block so that it is closed, and the text written out, before Node opens
// the file. What was in `scratch` is replaced.
std::vector<uint8_t> unpack_link(const std::string& data, const fs::path& scratch) {
  { std::ofstream(scratch, std::ios::binary) << data; }
  const std::string s = node_run(
      "process.stdout.write(require('zlib').inflateRawSync(Buffer.from(require('fs')"
      ".readFileSync(process.argv[1], 'utf8'), 'base64url')))",
      scratch);
  return {s.begin(), s.end()};
}

class Door : public app_test::GrovikTest {
 protected:
  // A skip in SetUp keeps the test's body from running, so the tests may take the browser, Node
  // and the built page as present.
  void SetUp() override {
    std::string why;
    if (!page_ready(why)) GTEST_SKIP() << why;
  }
  static void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::vector<uint8_t> rocking() {
    return app_test::make_grv(
        "Rocking", 120, {{1, app_test::TestPattern{"Heavy", 4, {{0, 35, 127}, {8, 38, 100}}}}},
        {1, 1});
  }
  // Its bytes differ from rocking()'s, which gives a name clash two contents to tell apart.
  static std::vector<uint8_t> other() {
    return app_test::make_grv("Other", 90, {{2, app_test::TestPattern{"Soft", 4, {{4, 42, 60}}}}},
                              {2});
  }
};

// Two visits in one browser: the first takes the file from the link while the script works the
// program, the second opens the page without a link and must find the file still in its folder to
// share it.
TEST_F(Door, ALinkBringsADrumFileInThatTheProgramListsAndLoadsAndShareMakesOne) {
  const fs::path dir = app_test::fresh_dir();
  const std::vector<uint8_t> good = rocking();
  app_test::write_file(dir / "good.grv", good);
  const std::string data = link_data(dir / "good.grv");
  Script s;
  s.wait(300).key("Enter").wait(300).shot("listed");
  s.click(window_cell(2, 0)).wait(300).shot("loaded");
  // It lies in `dir`, which is served at /run/, hence the script's address in the URL below.
  write_text(dir / "visit.txt", s.str());

  Plan plan;
  // A name with a folder in it and a space: only a DOS name reaches the folder.
  plan.url("index.html?script=/run/visit.txt#name=..%2F..%2FRock%20Star&grv=" + data);
  // Opened again once the folder is written back, as the page itself waits before it reloads.
  plan.ended().until("grovik.folder.synced").collect("in");
  plan.eval("location.hash");
  // last() numbers the newest step, so the key is taken straight after the eval. One more step
  // added before this line would make it name the wrong answer.
  const std::string hash = "steps." + plan.last();
  plan.open("").until("grovik.folder.ready");
  plan.press("#share").until("grovik.share.link", 10000).collect("out");
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;

  const Said in = web.said("in");
  // The name unescapes to ../../Rock Star. Without its dots, slashes and space, and in capitals,
  // it is the eight letters a DOS name allows: ROCKSTAR.
  EXPECT_EQ(bytes_of(dir / "in-files" / "ROCKSTAR.GRV"), good);
  EXPECT_NE(in["filesLine"].find("arrived"), std::string::npos) << in["filesLine"];
  EXPECT_NE(in["filesLine"].find("Click ROCKSTAR.GRV in the program's file list"),
            std::string::npos)
      << in["filesLine"];
  EXPECT_EQ(app_test::read_shot(dir / "in-listed.png").window_row(0), "ROCKSTAR.GRV");
  EXPECT_EQ(app_test::read_shot(dir / "in-loaded.png").window_header(), "Song: Rocking");
  EXPECT_EQ(web.result[hash], "") << "the link was read once and left the address";

  // Out: the chosen file's link holds it whole, raw DEFLATE in base64url, as Node unpacks it.
  const Said out = web.said("out");
  const std::string link = out["share.link"];
  const std::string head = "index.html#name=ROCKSTAR&grv=";
  const std::size_t at = link.find(head);
  ASSERT_NE(at, std::string::npos) << link;
  // All that follows the head counts as data, which holds only while grv is the link's last field.
  const std::string packed = link.substr(at + head.size());
  EXPECT_EQ(
      packed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos)
      << packed;
  // The unpacked bytes are compared and not the packed text, since two DEFLATE packers may write
  // the same data differently.
  EXPECT_EQ(unpack_link(packed, dir / "packed.txt"), good);
  EXPECT_NE(out["filesLine"].find("A link holding ROCKSTAR.GRV"), std::string::npos);
}

TEST_F(Door, ADamagedLinkIsRefusedWithItsReasonAndPutsNothingIn) {
  const fs::path dir = app_test::fresh_dir();
  app_test::write_file(dir / "text.bin", {'h', 'e', 'l', 'l', 'o'});
  std::vector<uint8_t> cut = rocking();
  // The cut has to fall within a pattern, since that is the reason case D waits for. If rocking()
  // changes its layout, this length may have to follow.
  cut.resize(120);
  app_test::write_file(dir / "cut.bin", cut);
  const std::string good = link_data(dir / "text.bin");
  struct Case {
    std::string fragment, why;
  };
  // Each case gets one check further than the one before: bad characters, then good characters
  // that do not unpack (half a link and a letter of the same alphabet), then data that unpacks but
  // is only "hello", then a drum file cut short.
  const std::vector<Case> cases{
      {"name=A&grv=%%%21", "not base64url"},
      {"name=B&grv=" + good.substr(0, good.size() / 2) + "x", "does not unpack"},
      {"name=C&grv=" + good, "no sound drum file: not a drum file"},
      {"name=D&grv=" + link_data(dir / "cut.bin"), "no sound drum file: ends inside pattern"},
  };
  Plan plan;
  std::vector<std::string> said;
  for (const Case& c : cases) {
    // The wait needs all three: the folder opened, the link dealt with and the folder written
    // back. Asked sooner, the page might not have given its reason yet.
    plan.url("index.html#" + c.fragment)
        .until("grovik.folder.ready && grovik.link && grovik.folder.synced");
    plan.eval("JSON.stringify([grovik.link, document.getElementById('files-line').textContent," +
              std::string(" grovik.folder.files])"));
    said.push_back("steps." + plan.last());
  }
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string got = web.result[said[i]];
    EXPECT_NE(got.find(cases[i].why), std::string::npos) << cases[i].fragment << ": " << got;
    EXPECT_NE(got.find("nothing was put in"), std::string::npos) << got;
    // The folder's files come last in the JSON, so a listed drum file would end it with .GRV"]
    // while a name within the page's message is followed by other characters and does not match.
    EXPECT_EQ(got.find(".GRV\"]"), std::string::npos) << "a file was put in: " << got;
  }
}

// The folder grows step by step: GOOD.GRV holds a, the link with b makes GOOD1.GRV, the link with
// a changes nothing, and of the later uploads only c is new and becomes GOOD2.GRV.
TEST_F(Door, ATakenNameKeepsBothFilesFromALinkOrABatchAndTheSameBytesAreLeftAlone) {
  const fs::path dir = app_test::fresh_dir();
  const std::vector<uint8_t> a = rocking(), b = other();
  std::vector<uint8_t> c = app_test::make_grv("Third", 150, {}, {});
  app_test::write_file(dir / "good.grv", a);
  app_test::write_file(dir / "b.grv", b);
  app_test::write_file(dir / "Good!.grv", b);
  app_test::write_file(dir / "g o o d.grv", c);
  // Differs from good.grv only in its capitals and holds the same bytes, so the test is the same
  // where the file system takes both names for one file.
  app_test::write_file(dir / "Good.GRV", a);
  Plan plan;
  plan.open("").until("grovik.folder.ready");
  plan.upload({"good.grv"});
  // A link under the taken name with other bytes, then with the same bytes.
  plan.url("index.html#name=good&grv=" + link_data(dir / "b.grv"))
      .until("grovik.folder.ready && grovik.link && grovik.folder.synced");
  plan.eval("document.getElementById('files-line').textContent");
  const std::string by_link = "steps." + plan.last();
  // The name is in capitals here and in small letters above, yet both stand for GOOD.GRV. This
  // time the bytes match too, so no second copy may come of it.
  plan.url("index.html#name=GOOD&grv=" + link_data(dir / "good.grv"))
      .until("grovik.folder.ready && grovik.link && grovik.folder.synced");
  plan.eval("document.getElementById('files-line').textContent");
  const std::string same_link = "steps." + plan.last();
  // A batch of three that map to GOOD.GRV: one is GOOD1's bytes, one new, one GOOD's own.
  plan.upload({"Good!.grv", "g o o d.grv"});
  plan.upload({"Good.GRV"});
  plan.collect("after");
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;

  const fs::path kept = dir / "after-files";
  EXPECT_EQ(bytes_of(kept / "GOOD.GRV"), a);
  EXPECT_EQ(bytes_of(kept / "GOOD1.GRV"), b);
  EXPECT_EQ(bytes_of(kept / "GOOD2.GRV"), c);
  // A GOOD3.GRV would mean that bytes already in the folder had been stored once more under a new
  // name.
  EXPECT_FALSE(fs::exists(kept / "GOOD3.GRV"));
  const std::string line = web.result[by_link];
  EXPECT_NE(line.find("already has a different GOOD.GRV"), std::string::npos) << line;
  EXPECT_NE(line.find("GOOD1.GRV"), std::string::npos) << line;
  EXPECT_NE(web.result[same_link].find("nothing to do"), std::string::npos)
      << web.result[same_link];
  // The messages of all uploads are looked through together, as a later message may have taken the
  // place of an earlier one in the single line.
  const std::string lines = web.said("after")["lines"];
  EXPECT_NE(lines.find("GOOD2.GRV and both are kept"), std::string::npos) << lines;
  for (const char* same : {"GOOD1.GRV is already in C:\\GROVIK as it is",
                           "GOOD.GRV is already in C:\\GROVIK as it is"})
    EXPECT_NE(lines.find(same), std::string::npos) << same << " in " << lines;
}

TEST_F(Door, AfterASideControlTheKeysAreTheProgramsAgain) {
  const fs::path dir = app_test::fresh_dir();
  app_test::write_file(dir / "good.grv", rocking());
  Plan plan;
  plan.open("").until("grovik.folder.ready && grovik.timing.pictures > 0", 30000).wait(500);
  // Gives the side controls a file to work on; sharing, for one, makes its link from the chosen
  // file.
  plan.upload({"good.grv"});
  for (const char* control : {"#take-out", "#share", "#folder-list"}) {
    plan.press(control).wait(200);
    plan.eval("document.activeElement && document.activeElement.id");
  }
  const std::string focused = "steps." + plan.last();
  // Enter at the intro: the program goes on to its main screen.
  plan.key("Enter").wait(1500).png("main.png");
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  EXPECT_EQ(web.result[focused], "screen");
  EXPECT_EQ(app_test::read_shot(dir / "main.png").tempo(), "100");
}

TEST_F(Door, TheManifestNamesThePageItsIconIsCutFromTheIntroAndItShowsStandalone) {
  const fs::path dir = app_test::fresh_dir();
  Plan plan;
  plan.open("").until("grovik.folder.ready").manifest();
  // The dot at the end lets the field names errors, url and data be put straight after it.
  const std::string m = "steps." + plan.last() + ".";
  // Gives false in place of a type when the fetch is not ok, so the one comparison below covers
  // both the status and the type.
  plan.eval("fetch('icon.png').then(r => r.ok && r.headers.get('content-type'))");
  const std::string icon = "steps." + plan.last();
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  EXPECT_EQ(web.result[m + "errors"], "");
  EXPECT_NE(web.result[m + "url"].find("manifest.webmanifest"), std::string::npos);
  const std::string data = web.result[m + "data"];
  for (const char* want : {"\"name\": \"GROVIK 2.0 Drum Machine\"", "\"display\": \"standalone\"",
                           "\"src\": \"icon.png\"", "\"start_url\": \"./index.html\""})
    EXPECT_NE(data.find(want), std::string::npos) << want << " in " << data;
  EXPECT_EQ(web.result[icon], "image/png");
  // The page's icon is the menu's, cut from the intro screen by the packaging.
  Picture page_icon, menu_icon;
  ASSERT_TRUE(read_png((fs::path(GROVIK_WEB_PAGE) / "icon.png").string(), page_icon));
  ASSERT_TRUE(read_png(GROVIK_MENU_ICON, menu_icon));
  EXPECT_EQ(page_icon.w, menu_icon.w);
  // The decoded pixels are compared, not the files, so the two PNGs may be packed differently.
  // With equal widths, equal pixel lists mean equal heights as well.
  EXPECT_EQ(page_icon.rgb, menu_icon.rgb) << "the page's icon is not the intro's";
}

TEST_F(Door, AfterOneVisitThePageOpensDrawsAndPlaysWithTheServerGoneAndANewBuildReplacesIt) {
  const fs::path dir = app_test::fresh_dir();
  // The page of its own, so that a new build can be made of it during the run.
  fs::copy(GROVIK_WEB_PAGE, dir / "page", fs::copy_options::recursive);
  fs::create_directories(dir / "next");
  std::string sw = slurp(dir / "page" / "sw.js");
  // The text looked for is 15 characters long, so the build's id starts at b + 15, and 16
  // characters are taken as the id. The new id is one shorter, which does no harm because
  // replace() moves the rest of the script up.
  const std::size_t b = sw.find("const BUILD = '");
  ASSERT_NE(b, std::string::npos);
  const std::string build = sw.substr(b + 15, 16);
  sw.replace(b + 15, 16, "next-build-0001");
  // The new build waits in a folder of its own, because the first visit must still get the old
  // one. The line added to page.js sets a flag that shows which script a page is running.
  write_text(dir / "next" / "sw.js", sw);
  write_text(dir / "next" / "page.js",
             slurp(dir / "page" / "page.js") + "\nwindow.grovikNextBuild = true;\n");

  Plan plan;
  // The server may be stopped only once the worker controls the page and reports its build; before
  // that the reload might have nothing to answer it.
  plan.open("").until("grovik.offline.controlled && grovik.offline.build", 30000);
  // Gives each cache as its name, a colon and the number of files in it. The check below wants one
  // cache with 13, so that number has to follow when the set of kept files changes.
  plan.eval("caches.keys().then(k => Promise.all(k.map(n => caches.open(n).then(c => c.keys())" +
            std::string(".then(r => n + ':' + r.length))))"));
  const std::string kept = "steps." + plan.last();
  plan.stop_server().reload_kept();
  plan.until("grovik.timing.pictures > 0", 30000).key("Enter");
  plan.until("grovik.audio.running", 5000).wait(1500);
  // fetch() fails only when nothing answers at all; an error page would still count as served. So
  // 'no server' shows that the server is really gone, and not that a file is missing.
  plan.eval("fetch('/run/plan.json').then(() => 'served', () => 'no server')");
  const std::string gone = "steps." + plan.last();
  plan.measure(3000, "offline");
  const std::string played = "steps." + plan.last() + ".";
  plan.png("offline.png");
  // The exports' files are kept too: a MIDI file made with the server gone.
  ASSERT_EQ(e2e::grvtool(dir, {"builtin", "intro", "INTRO.GRV"}).status, 0);
  plan.upload({"INTRO.GRV"}).exported("INTRO.GRV", "midi");
  const std::string midi = "steps." + plan.last() + ".";
  // A new build on the server: its worker keeps the new files and drops the old ones.
  plan.start_server().copy("next/sw.js", "page/sw.js").copy("next/page.js", "page/page.js");
  // Two reloads: the first lets the browser find the changed sw.js and waits for the new build's
  // id, the second waits for the flag that only the new page.js sets.
  plan.reload_kept().until("grovik.offline.build === 'next-build-0001'", 30000);
  plan.reload_kept().until("window.grovikNextBuild === true", 30000);
  plan.eval("caches.keys().then(k => k.join(' '))");
  const std::string after = "steps." + plan.last();
  // Served from the copy.
  const PageRun web = run_page(plan, dir, dir / "page");
  ASSERT_EQ(web.status, 0) << web.output;
  EXPECT_EQ(web.result[kept], "grovik-" + build + ":13");
  EXPECT_EQ(web.result[gone], "no server");
  EXPECT_GT(web.result.number(played + "chunks"), 40) << "no frames played offline";
  EXPECT_EQ(app_test::read_shot(dir / "offline.png").tempo(), "100");
  EXPECT_EQ(web.result[midi + "ok"], "true") << web.result[midi + "message"];
  // The desktop tool makes the same export from the same file, and the one made offline must match
  // it byte for byte.
  ASSERT_EQ(e2e::grvtool(dir, {"midi", "INTRO.GRV", "INTRO-desk.mid"}).status, 0);
  EXPECT_EQ(bytes_of(dir / "downloads" / "INTRO.mid"), bytes_of(dir / "INTRO-desk.mid"));
  // One name and no other: the old build's cache must be gone, not just joined by the new one.
  EXPECT_EQ(web.result[after], "grovik-next-build-0001");
}

TEST_F(Door, APageWhoseProgramCannotBeFetchedSaysSo) {
  const fs::path dir = app_test::fresh_dir();
  fs::copy(GROVIK_WEB_PAGE, dir / "page", fs::copy_options::recursive);
  fs::remove(dir / "page" / "grovik.wasm");
  Plan plan;
  plan.open("").until("grovik.state === 'ended'", 30000).eval("grovik.console");
  const PageRun web = run_page(plan, dir, dir / "page");
  ASSERT_EQ(web.status, 0) << web.output;
  // last() still names the eval step after the run, since nothing has been added to the plan
  // since.
  EXPECT_NE(web.result["steps." + plan.last()].find("grovik: the program could not be loaded"),
            std::string::npos)
      << web.result["steps." + plan.last()];
}

TEST_F(Door, ATapIsALeftClickAndALongPressARightClick) {
  const fs::path dir = app_test::fresh_dir();
  Plan plan;
  plan.open("").until("grovik.timing.pictures > 0", 30000).wait(500).key("Enter").wait(1500);
  plan.png("main.png");
  // Each tap on the tempo box adds one, 100 to 102 over the two, and the long press takes one off,
  // to 101. The three pictures tell a left click from a right one by the way the tempo moves.
  plan.tap(app_test::tempo_box()).wait(300).tap(app_test::tempo_box()).wait(300).png("tapped.png");
  plan.long_press(app_test::tempo_box()).wait(300).png("pressed.png");
  plan.eval("JSON.stringify(grovik.touch)");
  const std::string touches = "steps." + plan.last();
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  EXPECT_EQ(app_test::read_shot(dir / "main.png").tempo(), "100");
  EXPECT_EQ(app_test::read_shot(dir / "tapped.png").tempo(), "102");
  EXPECT_EQ(app_test::read_shot(dir / "pressed.png").tempo(), "101");
  // The page's own count guards against a long press that is also taken for a tap; JSON.stringify
  // keeps the order in which the fields were made.
  EXPECT_EQ(web.result[touches], "{\"taps\":2,\"longPresses\":1}");
}

// The picture the page shows, held against an area-weighted scaling of its canvas done here:
// every screen pixel the same share of the view, whole-number blocks where they fit.
TEST_F(Door, ThePictureIsScaledEvenlyWholeNumberBlocksWhereTheyFit) {
  const fs::path dir = app_test::fresh_dir();
  struct Size {
    int w, h;
  };
  // At 2200 x 1500 whole blocks fit: 3 x 640 = 1920 across and 4 x 350 = 1400 down. The other two
  // have no such room and are held to a plain 4:3 shape instead.
  const std::vector<Size> sizes{{1024, 640}, {2200, 1500}, {740, 360}};
  Plan plan;
  plan.open("").until("grovik.timing.pictures > 0", 30000).wait(500).key("Enter").wait(1500);
  std::vector<std::string> views;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The canvas and the view are taken one after the other at each size, so that the expected
    // picture is worked out from the same screen that the view shows.
    plan.viewport(sizes[i].w, sizes[i].h).wait(300).canvas("canvas" + std::to_string(i));
    plan.view("view" + std::to_string(i));
    views.push_back("steps." + plan.last() + ".");
  }
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(std::to_string(sizes[i].w) + " x " + std::to_string(sizes[i].h));
    Picture src;
    ASSERT_TRUE(read_rgba(dir / ("canvas" + std::to_string(i)), src));
    const int w = static_cast<int>(web.result.number(views[i] + "w"));
    const int h = static_cast<int>(web.result.number(views[i] + "h"));
    ASSERT_GT(w, 0);
    const std::string v = slurp(dir / ("view" + std::to_string(i)));
    ASSERT_EQ(v.size(), std::size_t(w) * h * 4);
    if (i == 1) {
      // Room for three across and four down: whole blocks.
      EXPECT_EQ(w, 3 * 640);
      EXPECT_EQ(h, 4 * 350);
    } else {
      // 640 x 350 is shown as 4:3, so w * 3 should equal h * 4, as in 800 x 600; the slack of 4
      // allows for rounding to whole pixels.
      EXPECT_NEAR(w * 3, h * 4, 4);
    }
    // Each view pixel the overlap-weighted mean of the screen pixels under it.
    auto cover = [](int j, int n, int m, int k) {
      // View pixel j of m spans j * n / m to (j + 1) * n / m in screen pixels, and the result is
      // how much of that lies in screen pixel k. With n 640 and m 1920, pixel 4 spans 1.33 to
      // 1.67: a third of pixel 1 and none of pixel 2.
      const double a = double(j) * n / m, b = double(j + 1) * n / m;
      return std::max(0.0, std::min(b, k + 1.0) - std::max(a, double(k)));
    };
    int off = 0;
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w; x += 3)
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          // The first screen pixel under this view pixel. Looking at three each way is enough
          // while a view pixel spans no more than two screen pixels, that is, down to a view of
          // 320 x 175; the limits 639 and 349 stop at the screen's edge.
          const int sx0 = x * 640 / w, sy0 = y * 350 / h;
          for (int sy = sy0; sy <= std::min(349, sy0 + 2); ++sy)
            for (int sx = sx0; sx <= std::min(639, sx0 + 2); ++sx) {
              // A view pixel covers 640 / w by 350 / h screen pixels, so multiplying by the
              // inverse makes the shares add up to 1. At 3 by 4 blocks that is 1/3 * 1/4 * 3 * 4.
              // The product starts with doubles, so nothing is cut to whole numbers.
              const double share = cover(x, 640, w, sx) * cover(y, 350, h, sy) * w / 640 * h / 350;
              // The picture's colours are packed as 0xRRGGBB while the view has red first, so c =
              // 0 shifts by 16, 1 by 8 and 2 by 0.
              sum += share * ((src.at(sx, sy) >> (16 - 8 * c)) & 0xFF);
            }
          // char may be signed, and without the cast a bright value such as 200 would read as -56.
          const int got = static_cast<uint8_t>(v[(std::size_t(y) * w + x) * 4 + c]);
          if (std::abs(got - sum) > 4) ++off;
        }
    EXPECT_EQ(off, 0) << "view pixels off the area-weighted picture";
  }
}

TEST_F(Door, AKitPutInIsChosenTheProgramStartsAgainWithItAndTheChoiceIsKept) {
  const fs::path dir = app_test::fresh_dir();
  app_test::write_file(dir / "My Kit.kit",
                       test_kit::make_kit({{35, "Bongo", test_kit::tone(800)}}));
  // A thousand equal bytes are no kit, yet the page still takes the file in; it is refused only
  // when the program starts with it.
  app_test::write_file(dir / "bad.kit", std::vector<uint8_t>(1000, 3));
  Plan plan;
  plan.open("").until("grovik.folder.ready");
  plan.upload({"My Kit.kit"});
  plan.eval("Array.from(document.getElementById('kit').options).map(o => o.value).join(',')");
  const std::string listed = "steps." + plan.last();
  // The mark lives in this page's window and is gone once a new page is loaded, which is how the
  // next step knows that the program started again. Setting a select's value from script sends no
  // change event, so one is sent by hand.
  plan.eval("window.firstVisit = true; const k = document.getElementById('kit');" +
            std::string(" k.value = 'MYKIT.KIT'; k.dispatchEvent(new Event('change')); true"));
  // Started again: a new page, the kit chosen for the program.
  plan.until("!window.firstVisit && window.grovik && grovik.folder.ready", 20000);
  // Asks both sides, the path the program was given and the entry the side control shows, since
  // either could be right without the other.
  plan.eval("Module.page.kit() + '|' + document.getElementById('kit').value");
  const std::string chosen = "steps." + plan.last();
  plan.eval("grovik.console");
  const std::string played = "steps." + plan.last();
  plan.reload().until("grovik.folder.ready");
  plan.eval("Module.page.kit()");
  const std::string kept = "steps." + plan.last();
  // A damaged kit is refused with the reason, and the built-in kit plays.
  plan.upload({"bad.kit"});
  plan.eval("window.secondVisit = true; const b = document.getElementById('kit');" +
            std::string(" b.value = 'BAD.KIT'; b.dispatchEvent(new Event('change')); true"));
  plan.until("!window.secondVisit && window.grovik && grovik.folder.ready", 20000).wait(1500);
  plan.eval("grovik.console");
  const std::string refused = "steps." + plan.last();
  // A kit gone from the folder is no choice: the built-in kit plays.
  plan.eval("Module.FS.unlink('/GROVIK/MYKIT.KIT'); Module.FS.unlink('/GROVIK/BAD.KIT'); true")
      .wait(1500)
      .reload();
  // BAD.KIT was the choice when both kits were deleted, so this visit starts with a remembered
  // name that has no file behind it.
  plan.until("grovik.folder.ready").eval("Module.page.kit() + '|' + grovik.lines.join(' ')");
  const std::string gone = "steps." + plan.last();
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  // The list begins with an empty value, the entry for the built-in kit; hence the comma in front.
  EXPECT_EQ(web.result[listed], ",MYKIT.KIT");
  // A kit that fails to load leaves a console line with these words, as BAD.KIT does below, so
  // their absence shows that MYKIT.KIT was taken.
  EXPECT_EQ(web.result[played].find("grovik: kit"), std::string::npos) << web.result[played];
  EXPECT_NE(web.result[refused].find("grovik: kit /GROVIK/BAD.KIT: "), std::string::npos)
      << web.result[refused];
  EXPECT_NE(web.result[refused].find("the built-in kit plays"), std::string::npos);
  EXPECT_EQ(web.result[chosen], "C:\\GROVIK\\MYKIT.KIT|MYKIT.KIT");
  EXPECT_EQ(web.result[kept], "C:\\GROVIK\\MYKIT.KIT");
  // rfind with position 0 asks whether the text starts with the bar, that is, whether the kit's
  // path before it is empty.
  EXPECT_EQ(web.result[gone].rfind('|', 0), 0u) << web.result[gone];
  EXPECT_NE(web.result[gone].find("the built-in kit plays"), std::string::npos);
}

}  // namespace
}  // namespace web_test
