#include "loadfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(LoadFile, ExtractingParts) {
  EXPECT_STREQ(extract_filename("C:\\GROOVES\\ROCK.GRV", 6), "ROCK.GRV");
  EXPECT_STREQ(extract_filename("C:\\GROOVES\\ROCK.GRV", 28), "C:\\GROOVES\\ROCK");
  EXPECT_STREQ(extract_filename("C:\\GROOVES\\ROCK.GRV", 16), "C:");
  EXPECT_STREQ(extract_filename("C:\\GROOVES\\ROCK.GRV", 8), "\\GROOVES\\");
  EXPECT_STREQ(extract_filename("ROCK", 2), "");
  EXPECT_STREQ(extract_filename("C:\\A\\..", 8), "\\A\\..");  // a directory, not a name
}

TEST(LoadFile, CompletingFromADefault) {
  struct Case {
    const char *spec, *defspec, *want;
  };
  // clang-format off
  const Case cases[] = {
    {".GRV", "ROCK.TXT", "ROCK.GRV"},                    // saving: the extension is replaced
    {".GRV", "C:\\DRUMS\\ROCK", "C:\\DRUMS\\ROCK.GRV"},
    {"ROCK", ".GRV", "ROCK.GRV"},                        // loading: added when missing
    {"ROCK.TXT", ".GRV", "ROCK.TXT"},
    {"D:\\X\\A.B", "C:\\Y\\C.D", "D:\\X\\A.B"},          // every part present: default unused
    {"NAME", "C:\\DIR\\OTHER.EXT", "C:\\DIR\\NAME.EXT"},
  };
  // clang-format on
  for (const Case& c : cases) {
    char result[MAXPATH];
    default_filename(c.spec, c.defspec, result);
    EXPECT_STREQ(result, c.want) << c.spec << " / " << c.defspec;
  }
}

TEST(LoadFile, OverlongPartsNeverOverflow) {
  // A name over 8 characters or an extension over 3 is cut as DOS reads it; a directory that
  // does not fit is not cut (it would name another place) but refused: the result is empty.
  char result[MAXPATH];
  default_filename(".GRV", "LONGSONGNAME.TEXT", result);
  EXPECT_STREQ(result, "LONGSONG.GRV");
  const std::string deep = "C:\\" + std::string(70, 'D') + "\\ROCK";
  default_filename(".GRV", deep.c_str(), result);
  EXPECT_STREQ(result, "");
  EXPECT_STREQ(extract_filename(deep.c_str(), 30), "");
  const std::string fits = "C:\\" + std::string(63, 'D') + "\\ROCKROCK.GRV";  // 79 in all
  default_filename(fits.c_str(), ".XYZ", result);
  EXPECT_EQ(std::strlen(result), 79u);
  for (int n = 0; n < 200; n += 7) {
    const std::string s =
        std::string(n, 'a') + "\\" + std::string(n, 'b') + "." + std::string(n, 'c');
    default_filename(s.c_str(), s.c_str(), result);
    EXPECT_LT(std::strlen(result), static_cast<std::size_t>(MAXPATH));
    EXPECT_LT(std::strlen(extract_filename(s.c_str(), 30)), static_cast<std::size_t>(MAXPATH));
  }
}

TEST(LoadFile, FileNamesToThePathLimit) {
  const std::string deep = "C:\\" + std::string(66, 'D') + "\\";  // more than the splitter holds
  struct Case {
    std::string path;
    const char* ext;
    int replace;
    int want;
    std::string result;
  };
  // clang-format off
  const Case cases[] = {
    {"ROCK.TXT",              ".GRV", 1, 1, "ROCK.GRV"},     // saving: the extension replaced
    {"C:\\DRUMS\\ROCK",       ".GRV", 1, 1, "C:\\DRUMS\\ROCK.GRV"},
    {"ROCK",                  ".GRV", 0, 1, "ROCK.GRV"},     // loading: added when missing
    {"ROCK.TXT",              ".GRV", 0, 1, "ROCK.TXT"},
    {"C:\\DRUMS\\ROCK.GRV",   "",     1, 1, "C:\\DRUMS\\ROCK"},  // the suggestion to save under
    {"LONGSONGNAME.TEXT",     ".GRV", 0, 1, "LONGSONG.TEX"},  // cut as DOS reads it
    {"A.B\\ROCK",             ".GRV", 0, 1, "A.B\\ROCK.GRV"},  // a dot in a directory is no extension
    {"C:ROCK",                ".GRV", 1, 1, "C:ROCK.GRV"},
    {deep + "ROCKR",          ".GRV", 1, 1, deep + "ROCKR.GRV"},  // 79 characters
    {deep + "ROCKRO",         ".GRV", 1, -1, ""},
    {deep + "ROCK.GRV",       "",     1, 1, deep + "ROCK"},
    {"",                      ".GRV", 1, 0, ""},
    {"C:\\DRUMS\\",           ".GRV", 1, 0, ""},
    {"C:\\DRUMS\\..",         ".GRV", 0, 0, ""},
    {".GRV",                  ".GRV", 0, 0, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    char result[MAXPATH];
    std::memset(result, 'x', sizeof result);
    EXPECT_EQ(filename_with_ext(c.path.c_str(), c.ext, c.replace, result), c.want) << c.path;
    EXPECT_EQ(std::string(result), c.result) << c.path;
  }
}
