#include "lang/language.h"

#include <gtest/gtest.h>

#include <string>

#include "common/scoped_env.h"
#include "lang/catalog.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

TEST(ChooseLanguage, VariablesAndValues) {
  struct Case {
    LanguageSettings settings;
    Language want;
  } cases[] = {
      // Nothing set, C and POSIX: the program's own language.
      {{}, Language::kChinese},
      {{.lang = "C"}, Language::kChinese},
      {{.lang = "C.UTF-8"}, Language::kChinese},
      {{.lang = "C.utf8"}, Language::kChinese},
      {{.lang = "POSIX"}, Language::kChinese},
      {{.lang = "zh_CN.UTF-8"}, Language::kChinese},
      {{.lang = "zh_TW.Big5"}, Language::kChinese},
      {{.lang = "zh"}, Language::kChinese},
      // Every other language.
      {{.lang = "en_US.UTF-8"}, Language::kEnglish},
      {{.lang = "en_GB"}, Language::kEnglish},
      {{.lang = "de_DE.UTF-8"}, Language::kEnglish},
      {{.lang = "ja_JP.eucJP"}, Language::kEnglish},
      // LC_ALL, then LC_MESSAGES, then LANG.
      {{.lcAll = "en_US.UTF-8", .lcMessages = "zh_CN.UTF-8", .lang = "zh_CN.UTF-8"},
       Language::kEnglish},
      {{.lcAll = "zh_CN.UTF-8", .lang = "en_US.UTF-8"}, Language::kChinese},
      {{.lcMessages = "en_US.UTF-8", .lang = "zh_CN.UTF-8"}, Language::kEnglish},
      {{.lcMessages = "C", .lang = "en_US.UTF-8"}, Language::kChinese},
      {{.lcAll = "C.UTF-8", .lang = "en_US.UTF-8"}, Language::kChinese},
      // LANGUAGE's list comes first, its first language the program speaks...
      {{.language = "zh_CN:en", .lang = "en_US.UTF-8"}, Language::kChinese},
      {{.language = "de:fr:en", .lang = "zh_CN.UTF-8"}, Language::kEnglish},
      {{.language = "de", .lang = "zh_CN.UTF-8"}, Language::kChinese},
      {{.language = "de", .lang = "fr_FR.UTF-8"}, Language::kEnglish},
      {{.language = "", .lang = "en_US.UTF-8"}, Language::kEnglish},
      // ...except under the C locale, where gettext ignores it.
      {{.language = "en_US"}, Language::kChinese},
      {{.language = "en_US", .lang = "C.UTF-8"}, Language::kChinese},
      // QIHE_LANG decides alone; other values of it are ignored.
      {{.qiheLang = "en", .lang = "zh_CN.UTF-8"}, Language::kEnglish},
      {{.qiheLang = "en"}, Language::kEnglish},
      {{.qiheLang = "zh", .lcAll = "en_US.UTF-8"}, Language::kChinese},
      {{.qiheLang = "ZH", .lcAll = "en_US.UTF-8"}, Language::kChinese},
      {{.qiheLang = "fr", .lang = "en_US.UTF-8"}, Language::kEnglish},
      {{.qiheLang = "fr", .lang = "zh_CN.UTF-8"}, Language::kChinese},
      // Windows: the user's interface language.
      {{.windowsUiLanguage = 0x0804}, Language::kChinese},  // PRC
      {{.windowsUiLanguage = 0x0404}, Language::kChinese},  // Taiwan
      {{.windowsUiLanguage = 0x0C04}, Language::kChinese},  // Hong Kong
      {{.windowsUiLanguage = 0x0409}, Language::kEnglish},
      {{.windowsUiLanguage = 0x0407}, Language::kEnglish},  // German
      {{.windowsUiLanguage = 0x0411}, Language::kEnglish},  // Japanese
      {{.qiheLang = "zh", .windowsUiLanguage = 0x0409}, Language::kChinese},
      {{.qiheLang = "en", .windowsUiLanguage = 0x0804}, Language::kEnglish},
  };
  for (const Case& c : cases) {
    const LanguageSettings& s = c.settings;
    EXPECT_EQ(ChooseLanguage(s), c.want)
        << "QIHE_LANG=" << s.qiheLang << " LANGUAGE=" << s.language << " LC_ALL=" << s.lcAll
        << " LC_MESSAGES=" << s.lcMessages << " LANG=" << s.lang << " UI=" << std::hex
        << s.windowsUiLanguage.value_or(0);
  }
}

// The process's own settings reach the choice.
TEST(ChooseLanguage, ReadsThisProcess) {
  testing::ScopedEnv lang("QIHE_LANG", "en");
  EXPECT_EQ(ChooseLanguage(UserLanguageSettings()), Language::kEnglish);
  testing::ScopedEnv zh("QIHE_LANG", "zh");
  EXPECT_EQ(ChooseLanguage(UserLanguageSettings()), Language::kChinese);
}

// Every catalog translates every text: no entry is empty, and no Chinese is
// left in a translation.
TEST(Catalogs, EveryEntryIsTranslated) {
  ASSERT_FALSE(Catalogs().empty());
  ASSERT_FALSE(CatalogOf(Language::kEnglish).entries.empty());
  for (const Catalog& catalog : Catalogs()) {
    for (const CatalogEntry& e : catalog.entries) {
      const std::string chinese = e.chinese, translation = e.translation;
      EXPECT_FALSE(translation.empty()) << catalog.code << ": " << chinese;
      for (unsigned char c : translation) {
        EXPECT_LT(c, 0x80) << catalog.code << ": " << chinese << " -> " << translation;
      }
    }
  }
}

TEST(Tr, GivesTheTextInEachLanguage) {
  EXPECT_EQ(Tr(Language::kChinese, "按大小"), Gbk("按大小"));
  EXPECT_EQ(Tr(Language::kEnglish, "按大小"), "Size");
  EXPECT_EQ(Tr(Language::kEnglish, "【栖禾】zip、rar等压缩文件分割"),
            "[Qihe] Split zip, rar and other archives");
  // A text the catalog lacks stays as it is.
  EXPECT_EQ(Tr(Language::kEnglish, "目录外"), Gbk("目录外"));
}

TEST(Fill, ReplacesNamedPlaceholdersOnce) {
  struct Case {
    const char* what;
    Text text;
    Text want;
  };
  const Text lead = Gbk("分");  // a double-byte letter
  const Case cases[] = {
      {"two fields, reordered", "{folder}: {n} parts", "/d/x: 3 parts"},
      {"one field twice", "{n} of {n}", "3 of 3"},
      {"unknown and unclosed braces stay", "{m} {n", "{m} {n"},
      {"empty", "", ""},
      {"at the very end", "x{n}", "x3"},
      // 0x7B is a GBK trail byte too: "{n}" after a lead byte is part of a letter.
      {"a brace that ends a letter", Text{lead[0], '{'} + "n}", Text{lead[0], '{'} + "n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fill(c.text, {{"n", Num(3)}, {"folder", "/d/x"}}), c.want) << c.what;
  }
  EXPECT_EQ(Fill("{folder}", {{"folder", "{n}"}, {"n", Num(3)}}), "{n}");
}

TEST(Fill, FillsTheTextInTheProgramsLanguage) {
  SetProgramLanguage(Language::kChinese);
  EXPECT_EQ(TrCount("{count} 个分割文件", 2, {{"count", Num(2)}}), Gbk("2 个分割文件"));
}

}  // namespace
}  // namespace qihe
