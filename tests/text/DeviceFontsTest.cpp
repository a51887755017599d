// Device fonts: generic names, the face list resolved to the first
// installed family, and availability only for installed families; against
// the system's font configuration where it is there.

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>

#include "text/fonts/DeviceFonts.h"

#if QZ_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace qz {
namespace {

struct Listed final : DeviceFontCatalog {
  std::set<std::string> families;
  bool hasFamily(std::string_view name) const override {
    for (const std::string& f : families) {
      if (f.size() != name.size()) continue;
      bool same = true;
      for (size_t i = 0; i < f.size() && same; ++i) same = std::tolower(f[i]) == std::tolower(name[i]);
      if (same) return true;
    }
    return false;
  }
};

TEST(DeviceFontsTest, GenericNames) {
  struct Case {
    std::string name;
    std::string fields, engine;
  };
  const Case cases[] = {
      {"_sans", "Helvetica", "Arial"},
      {"_SANS", "Helvetica", "Arial"},
      {"_serif", "Times New Roman", "Times New Roman"},
      {"_typewriter", "Courier New", "Courier New"},
      {"_\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN"},
      {"_\x83\x53\x83\x56\x83\x62\x83\x4e", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN"},
      {"\xe6\x98\x8e\xe6\x9c\x9d", "Heiti J", "Heiti J"},
      {"_sans ", "_sans ", "_sans "},
      {"Kids Sans", "Kids Sans", "Kids Sans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapGenericFontName(c.name, GenericNames::TextFields), c.fields) << c.name;
    EXPECT_EQ(mapGenericFontName(c.name, GenericNames::TextEngine), c.engine) << c.name;
  }
}

TEST(DeviceFontsTest, FaceListTakesTheFirstInstalledFamily) {
  Listed catalog;
  catalog.families = {"Helvetica", "DejaVu Sans"};
  struct Case {
    const char* list;
    const char* expected;  // null: none installed
  };
  const Case cases[] = {
      // The first name is not installed: the next one is tried, not the system font.
      {"No Such Face,Helvetica", "Helvetica"},
      {"_sans", "Helvetica"},
      {"No Such Face,_sans", "Helvetica"},
      {"dejavu sans", "dejavu sans"},
      {"No Such Face, DejaVu Sans", nullptr},  // pieces are not trimmed
      {"No Such Face", nullptr},
      {"", nullptr},
      {"\xff\xfe,DejaVu Sans", "DejaVu Sans"},  // a piece that is not UTF-8 is skipped
  };
  for (const Case& c : cases) {
    std::optional<std::string> face = resolveDeviceFace(c.list, catalog, GenericNames::TextFields);
    if (c.expected) {
      ASSERT_TRUE(face.has_value()) << c.list;
      EXPECT_EQ(*face, c.expected);
    } else {
      EXPECT_FALSE(face.has_value()) << c.list;
    }
  }
  EXPECT_TRUE(DeviceFontAvailability(catalog).isAvailable("Helvetica"));
  EXPECT_FALSE(DeviceFontAvailability(catalog).isAvailable("No Such Face"));
  EXPECT_FALSE(DeviceFontAvailability(catalog).isAvailable(""));
}

#if QZ_HAVE_FONTCONFIG
// The system's families through the font configuration: an exact family match, no substitutes.
struct Configured final : DeviceFontCatalog {
  bool hasFamily(std::string_view name) const override {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(name).c_str()));
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, fields);
    bool any = found && found->nfont > 0;
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return any;
  }
};

// The platform's catalog and family list agree with the font configuration.
TEST(DeviceFontsTest, ThePlatformListsTheInstalledFamilies) {
  Configured reference;
  const DeviceFontCatalog& platform = systemFontCatalog();
  for (const char* name : {"DejaVu Sans", "dejavu sans", "Liberation Serif", "Surely Not Installed Face", ""})
    EXPECT_EQ(platform.hasFamily(name), std::string(name).empty() ? false : reference.hasFamily(name)) << name;
  EXPECT_FALSE(platform.hasFamily("DejaVuSans"));  // no substitute for a near name
  std::vector<std::string> families = deviceFontFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  for (const std::string& f : families) {
    EXPECT_TRUE(reference.hasFamily(f)) << f;
    EXPECT_NE(f[0], '.');
  }
}

TEST(DeviceFontsTest, InstalledFamiliesOfTheSystem) {
  Configured catalog;
  ASSERT_TRUE(catalog.hasFamily("DejaVu Sans"));  // fonts-dejavu-core
  EXPECT_TRUE(DeviceFontAvailability(catalog).isAvailable("DejaVu Sans"));
  EXPECT_FALSE(DeviceFontAvailability(catalog).isAvailable("Surely Not Installed Face"));
  std::optional<std::string> face = resolveDeviceFace("Surely Not Installed Face,DejaVu Sans,Liberation Sans", catalog,
                                                      GenericNames::TextFields);
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(*face, "DejaVu Sans");
  FcFini();
}
#endif

}  // namespace
}  // namespace qz
