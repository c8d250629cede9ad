#include "engine/forms/part_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qihe {
namespace {

// "parts a .zip" or "volumes a.zip 3", in the order SetsOf gives them.
std::vector<std::string> Describe(const Text& path) {
  std::vector<std::string> out;
  for (const PartSet& s : SetsOf(path)) {
    if (s.naming == SetNaming::kParts) {
      out.push_back("parts " + s.folder + "|" + s.stem + "|" + s.suffix);
    } else {
      out.push_back("volumes " + s.folder + "|" + s.stem + "|" + std::to_string(s.width));
    }
  }
  return out;
}

TEST(PartSetTest, ReadsTheSetFromAnyMember) {
  struct Case {
    const char* path;
    std::vector<std::string> sets;
  };
  const Case cases[] = {
      {"/d/backup.2024_part2.zip", {"parts /d/|backup.2024|.zip"}},
      {"/d/my_party_part3.zip", {"parts /d/|my_party|.zip"}},
      {"/d/README_part1", {"parts /d/|README|"}},
      {"/d/a.zip.001", {"volumes /d/|a.zip|3"}},
      {"/d/a.zip.017", {"volumes /d/|a.zip|3"}},
      {"/d/a.zip.0002", {"volumes /d/|a.zip|4"}},
      {"/d/a.zip.1000", {"volumes /d/|a.zip|3"}},
      {"a.001", {"volumes |a|3"}},
      // Read both ways; as parts its siblings would be a_part<n>.001.
      {"/d/a_part1.zip.001", {"parts /d/|a|.001", "volumes /d/|a_part1.zip|3"}},
      {"/d/a.zip", {}},
      {"/d/a.zip.01", {}},   // two digits: not a volume
      {"/d/a.zip.000", {}},  // there is no volume 0
      {"/d/a.zip.00a", {}},
      {"/d/.001", {}},         // a hidden file, not a volume of ""
      {"/d/a_PART1.zip", {}},  // the infix keeps its case
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.path), c.sets) << c.path;
}

TEST(PartSetTest, MemberNamesAndNumbersAgree) {
  const PartSet parts{SetNaming::kParts, "/d/", "a", ".zip", 0, ""};
  const PartSet volumes{SetNaming::kVolumes, "/d/", "a.zip", "", 3, ""};
  const PartSet wide{SetNaming::kVolumes, "/d/", "a.zip", "", 4, ""};
  EXPECT_EQ(parts.MemberName(10), "a_part10.zip");
  EXPECT_EQ(volumes.MemberName(7), "a.zip.007");
  EXPECT_EQ(volumes.MemberName(1000), "a.zip.1000");
  EXPECT_EQ(wide.MemberName(7), "a.zip.0007");
  for (std::int64_t k : {1, 9, 10, 99, 100, 999, 1000, 12345}) {
    for (const PartSet* s : {&parts, &volumes, &wide}) {
      EXPECT_EQ(s->MemberNumber(s->MemberName(k)), k) << s->MemberName(k);
    }
  }
  struct Miss {
    const PartSet* set;
    const char* name;
  };
  const Miss misses[] = {
      {&parts, "a_part01.zip"}, {&parts, "a_part0.zip"},
      {&parts, "a_part.zip"},   {&parts, "a_part1.rar"},
      {&parts, "b_part1.zip"},  {&parts, "ab_part1.zip"},
      {&parts, "a_part1x.zip"}, {&volumes, "a.zip.01"},
      {&volumes, "a.zip.0001"}, {&volumes, "a.zip.000"},
      {&volumes, "a.zip"},      {&volumes, "b.zip.001"},
      {&wide, "a.zip.001"},     {&parts, "a_part99999999999999999999.zip"},
  };
  for (const Miss& m : misses) EXPECT_EQ(m.set->MemberNumber(m.name), 0) << m.name;
}

// Browsers and chat programs save a file whose name is taken as
// "<name> (n).<ext>" or "<name>(n).<ext>"; nothing else reads as renamed.
TEST(PartSetTest, ReadsTheNameABrowserGaveBack) {
  struct Case {
    const char* name;
    const char* original;
    std::int64_t copy;
  };
  const Case cases[] = {
      {"a_part2 (1).zip", "a_part2.zip", 1},
      {"a_part2(1).zip", "a_part2.zip", 1},
      {"a_part2 (12).zip", "a_part2.zip", 12},
      {"a_part2 (9999).zip", "a_part2.zip", 9999},
      {"a.zip (1).002", "a.zip.002", 1},
      {"a.zip(3).002", "a.zip.002", 3},
      {"README_part1 (2)", "README_part1", 2},
      {".profile_part1 (1)", ".profile_part1", 1},
      {"\xB1\xA8\xB8\xE6_part2(1).zip", "\xB1\xA8\xB8\xE6_part2.zip", 1},  // 报告
      {"a_part2 (1) (1).zip", "a_part2 (1).zip", 1},  // one renaming undone at a time
      {"a_part2 (0).zip", "", 0},
      {"a_part2 (01).zip", "", 0},
      {"a_part2 (10000).zip", "", 0},
      {"a_part2 ().zip", "", 0},
      {"a_part2 (1a).zip", "", 0},
      {"a_part2 (-1).zip", "", 0},
      {"a_part2 ( 1).zip", "", 0},
      {"a_part2  (1).zip", "a_part2 .zip", 1},  // one space is the mark's; the other is the name's
      {"a_part2.zip (1)", "", 0},               // after the extension: not a form browsers write
      {"a_part2 [1].zip", "", 0},
      {"a_part2-1.zip", "", 0},
      {"(1).zip", "", 0},
      {" (1).zip", "", 0},
      {"a_part2.zip", "", 0},
  };
  for (const Case& c : cases) {
    std::int64_t copy = 0;
    EXPECT_EQ(OriginalName(c.name, &copy), c.original) << c.name;
    EXPECT_EQ(copy, c.copy) << c.name;
  }

  const PartSet parts{SetNaming::kParts, "/d/", "a", ".zip", 0, ""};
  const PartSet volumes{SetNaming::kVolumes, "/d/", "a.zip", "", 3, ""};
  EXPECT_EQ(parts.RenamedMemberNumber("a_part2 (1).zip"), 2);
  EXPECT_EQ(parts.RenamedMemberNumber("a_part10(4).zip"), 10);
  EXPECT_EQ(volumes.RenamedMemberNumber("a.zip (1).002"), 2);
  // The name before the mark must be the member's own, byte for byte.
  for (const char* other : {"a_part2.zip", "b_part2 (1).zip", "a_part02 (1).zip", "a_part2 (1).rar",
                            "ab_part2 (1).zip", "A_part2 (1).zip"}) {
    EXPECT_EQ(parts.RenamedMemberNumber(other), 0) << other;
  }
  for (const char* other : {"a.zip.002 (1)", "a (1).zip.002", "a.zip (1).02", "a.zip.002"}) {
    EXPECT_EQ(volumes.RenamedMemberNumber(other), 0) << other;
  }
}

// A renamed member still names its set; where the name reads as a set of its
// own too, that reading comes first, as a set whose member 1 is there wins.
TEST(PartSetTest, ARenamedMemberNamesItsSet) {
  struct Case {
    const char* path;
    std::vector<std::string> sets;
  };
  const Case cases[] = {
      {"/d/a_part2 (1).zip", {"parts /d/|a|.zip"}},
      {"/d/a_part2(1).zip", {"parts /d/|a|.zip"}},
      {"/d/a.zip (1).002", {"volumes /d/|a.zip (1)|3", "volumes /d/|a.zip|3"}},
      {"/d/a.zip(2).1000", {"volumes /d/|a.zip(2)|3", "volumes /d/|a.zip|3"}},
      {"/d/a (1).zip", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.path), c.sets) << c.path;
  PartSet parts{SetNaming::kParts, "/d/", "a", ".zip", 0, ""};
  parts.renamed[2] = "a_part2 (1).zip";
  EXPECT_EQ(parts.MemberPath(1), "/d/a_part1.zip");
  EXPECT_EQ(parts.MemberPath(2), "/d/a_part2 (1).zip");
  EXPECT_EQ(parts.MemberName(2), "a_part2.zip");
}

TEST(PartSetTest, OutputAndChecksumNames) {
  const PartSet parts{SetNaming::kParts, "/d/", "a", ".zip", 0, ""};
  const PartSet bare{SetNaming::kParts, "/d/", "README", "", 0, ""};
  const PartSet volumes{SetNaming::kVolumes, "/d/", "a.tar.gz", "", 3, ""};
  EXPECT_EQ(parts.OutputName(), "a.zip");
  EXPECT_EQ(parts.ChecksumNames(), (std::vector<Text>{"a.crc", "a.zip.crc"}));
  EXPECT_EQ(bare.ChecksumNames(), (std::vector<Text>{"README.crc"}));
  EXPECT_EQ(volumes.OutputName(), "a.tar.gz");
  EXPECT_EQ(volumes.ChecksumNames(), (std::vector<Text>{"a.tar.gz.crc", "a.tar.crc"}));
  // A file manager's a.001 beside a.crc naming a.zip: a.crc is looked at first.
  const PartSet joined{SetNaming::kVolumes, "/d/", "a", "", 3, "a.zip"};
  EXPECT_EQ(joined.OutputName(), "a.zip");
  EXPECT_EQ(joined.MemberName(2), "a.002");
  EXPECT_EQ(joined.ChecksumNames(), (std::vector<Text>{"a.crc", "a.zip.crc"}));
  EXPECT_EQ(WithoutExtension(".profile"), ".profile");
}

// A split's set is read back by SetsOf from any of its parts.
TEST(PartSetTest, ASplitsSetLiesInAFolderOfItsBaseUnderTheRoot) {
  struct Case {
    const char* root;
    const char* source;
    const char* firstPart;
  } cases[] = {
      {"/r/files", "backup.2024.zip", "/r/files/backup.2024/backup.2024_part1.zip"},
      {"/", "notes", "/notes/notes_part1"},
      {"C:/", ".profile", "C:/.profile/.profile_part1"},
      // Bases that Windows would trim: the folder drops the spaces and dots
      // at the end and gains a "_"; the part names keep the base whole.
      {"/r",
       "\xB5\xDA"
       "1\xD5\xC2 .zip",
       "/r/\xB5\xDA"
       "1\xD5\xC2_/\xB5\xDA"
       "1\xD5\xC2 _part1.zip"},
      {"/r", "notes..zip", "/r/notes_/notes._part1.zip"},
      {"/r", "notes. .zip", "/r/notes_/notes. _part1.zip"},
      {"/r", "a . .tar.gz", "/r/a . .tar/a . .tar_part1.gz"},
      {"/r", ". .zip", "/r/_/. _part1.zip"},
  };
  for (const Case& c : cases) {
    const PartSet set = SplitSetOf(c.root, c.source);
    EXPECT_EQ(set.folder + set.MemberName(1), c.firstPart);
    EXPECT_EQ(set.OutputName(), c.source);
    const std::vector<PartSet> read = SetsOf(c.firstPart);
    ASSERT_FALSE(read.empty()) << c.firstPart;
    EXPECT_EQ(read.front().folder + read.front().OutputName(), set.folder + c.source);
    // Volumes of the same source lie in the same folder and join to the same
    // name; each naming's other is the other.
    const PartSet volumes = SplitSetOf(c.root, c.source, SetNaming::kVolumes);
    EXPECT_EQ(volumes.folder + volumes.MemberName(1), set.folder + c.source + ".001");
    const std::vector<PartSet> back = SetsOf(volumes.folder + volumes.MemberName(1000));
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.back().folder + back.back().OutputName(), set.folder + c.source);
    EXPECT_EQ(OtherNaming(set).MemberName(7), volumes.MemberName(7));
    EXPECT_EQ(OtherNaming(volumes).MemberName(7), set.MemberName(7));
    EXPECT_EQ(OtherNaming(volumes).folder, set.folder);
  }
}

// Windows keeps a folder's name only when it ends in neither a space nor a
// dot; no two bases that differ only there share a folder with each other's
// untrimmed neighbour.
TEST(PartSetTest, SetFolderNamesWindowsKeeps) {
  struct Case {
    const char* base;
    const char* folder;
  } cases[] = {
      {"notes", "notes"},
      {"notes.", "notes_"},
      {"notes ", "notes_"},
      {"notes .", "notes_"},
      {"no tes", "no tes"},
      {"a.b", "a.b"},
      {". .", "_"},
      {"\xB5\xDA"
       "1\xD5\xC2 ",
       "\xB5\xDA"
       "1\xD5\xC2_"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SetFolderName(c.base), c.folder) << c.base;
  EXPECT_NE(SplitSetOf("/r", "notes..zip").folder, SplitSetOf("/r", "notes.zip").folder);
}

}  // namespace
}  // namespace qihe
