// The screens as grvtool screens draws them with the real modules on the scripted host, against
// the golden pictures. GROVIK_REGEN_GOLDEN=1 makes the golden pictures again from this run.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "graphics_adapter.h"
#include "picture.h"

namespace screen_test {
namespace {

namespace fs = std::filesystem;

const char* const SCREENS[] = {"intro-mono.png", "intro-stereo.png", "main.png", "question.png",
                               "bye.png"};

class GoldenTest : public ::testing::Test {
 protected:
  GoldenTest() {
    dir = fs::temp_directory_path() / ("grovik-screens-" + std::to_string(std::random_device{}()));
  }
  ~GoldenTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(GoldenTest, GrvtoolScreensDrawsTheGoldenPictures) {
  std::string out;
  ASSERT_EQ(run(std::string(GROVIK_GRVTOOL) + " screens " + dir.string(), &out), 0) << out;
  std::set<uint32_t> ega;
  for (int i = 0; i < 16; ++i)
    ega.insert(pc::EgaAdapter::ega_to_rgb(pc::EgaAdapter::DEFAULT_PALETTE[i]));
  for (const char* name : SCREENS) {
    SCOPED_TRACE(name);
    Picture got;
    ASSERT_TRUE(read_png((dir / name).string(), got));
    ASSERT_EQ(got.w, 640);
    ASSERT_EQ(got.h, 350);
    for (uint32_t c : got.rgb) ASSERT_TRUE(ega.count(c)) << std::hex << c;
    const fs::path golden = fs::path(golden_dir()) / name;
    if (regenerate_golden()) {
      fs::create_directories(golden_dir());
      fs::copy_file(dir / name, golden, fs::copy_options::overwrite_existing);
      continue;
    }
    Picture want;
    ASSERT_TRUE(read_png(golden.string(), want)) << "no golden picture " << golden;
    std::string first;
    EXPECT_EQ(differences(got, want, first), 0) << "first at " << first;
  }
}

TEST_F(GoldenTest, TheScreensDifferWhereTheyShould) {
  ASSERT_EQ(run(std::string(GROVIK_GRVTOOL) + " screens " + dir.string()), 0);
  Picture mono, stereo, main, question;
  ASSERT_TRUE(read_png((dir / "intro-mono.png").string(), mono));
  ASSERT_TRUE(read_png((dir / "intro-stereo.png").string(), stereo));
  ASSERT_TRUE(read_png((dir / "main.png").string(), main));
  ASSERT_TRUE(read_png((dir / "question.png").string(), question));
  std::string first;
  // Only the stereo hint's second line changes: the box of (45, 292) for 16 characters and the
  // seventeenth character of "(where available)" are all it may touch.
  EXPECT_GT(differences(mono, stereo, first), 0);
  EXPECT_EQ(differences(mono, stereo, first, 43, 290, 174, 301), 0) << first;
  // The question: the message line and the YES/NO faces only.
  EXPECT_GT(differences(main, question, first), 0);
  EXPECT_EQ(differences(main, question, first, 33, 293, 349, 323), 0) << first;
}

TEST_F(GoldenTest, AnUnwritableDirectoryIsReported) {
  const fs::path file = dir;
  fs::create_directories(file.parent_path());
  {
    std::FILE* f = std::fopen(file.string().c_str(), "w");
    if (f) std::fclose(f);
  }
  std::string out;
  EXPECT_NE(run(std::string(GROVIK_GRVTOOL) + " screens " + (file / "x").string() + " 2>&1", &out),
            0);
  EXPECT_NE(out.find("grvtool"), std::string::npos) << out;
  fs::remove(file);
}

}  // namespace
}  // namespace screen_test
