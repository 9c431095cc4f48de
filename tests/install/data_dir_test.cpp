// The data directory found from where a program is: the build tree's beside it, else the
// installed tree's, wherever either is.
#include "data_dir.h"

#include <gtest/gtest.h>

#include "run.h"

namespace install_test {
namespace {

void make_data(const fs::path& dir) {
  fs::create_directories(dir / "DRV");
}

TEST(DataDir, BuildTreeBesideTheProgram) {
  TempDir t("datadir");
  make_data(t / "build/share/grovik");
  EXPECT_EQ(pc::data_dir_for(t / "build/grovik"), (t / "build/share/grovik").string());
}

TEST(DataDir, InstalledTreeUnderThePrefixWhereverItIs) {
  TempDir t("datadir");
  for (const char* prefix : {"usr", "opt/grovik", "moved/again/usr/local"}) {
    make_data(t / prefix / "share/grovik");
    EXPECT_EQ(pc::data_dir_for(t / prefix / "bin/grovik"), (t / prefix / "share/grovik").string())
        << prefix;
  }
}

TEST(DataDir, BuildTreeFirstWhenBothAreThere) {
  TempDir t("datadir");
  make_data(t / "share/grovik");
  make_data(t / "build/share/grovik");
  EXPECT_EQ(pc::data_dir_for(t / "build/grovik"), (t / "build/share/grovik").string());
}

// With no data anywhere the installed place is named, so that the refusal says where the drivers
// belong; a data directory without its DRV folder is not the build tree's.
TEST(DataDir, NoneFoundNamesTheInstalledPlace) {
  TempDir t("datadir");
  fs::create_directories(t / "bin/share/grovik");
  EXPECT_EQ(pc::data_dir_for(t / "bin/grovik"), (t / "share/grovik").string());
  EXPECT_EQ(pc::data_dir_for(""), "");
}

TEST(DataDir, RunningProgramIsThisOne) {
  const fs::path self = pc::running_program();
  ASSERT_TRUE(self.is_absolute());
  EXPECT_EQ(self.filename(), "install_tests");
  EXPECT_TRUE(fs::is_regular_file(self));
}

}  // namespace
}  // namespace install_test
