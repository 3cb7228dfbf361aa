#include <gtest/gtest.h>

#include "runmode.h"

using namespace tolva;

TEST(RunMode, KeyIsTheSecondCharacterLowerCased) {
  const struct {
    std::vector<std::string> args;
    RunMode mode;
  } cases[] = {
      {{"/s"}, RunMode::Show},        {{"/S"}, RunMode::Show},
      {{"-s"}, RunMode::Show},        {{"/x"}, RunMode::Show},
      {{"s"}, RunMode::Show},         {{"", "x"}, RunMode::Show},
      {{"/p", "123"}, RunMode::Preview}, {{"/P"}, RunMode::Preview},
      {{"/c"}, RunMode::Settings},    {{"/c:1234"}, RunMode::Settings},
      {{}, RunMode::Settings},        {{"/a"}, RunMode::None},
      {{"/A"}, RunMode::None},        {{"/saver"}, RunMode::Show},
      {{"/é"}, RunMode::Show},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseRunMode(c.args), c.mode) << (c.args.empty() ? "(none)" : c.args[0]);
}

TEST(RunMode, WindowIdsAsXToolsPrintThem) {
  const struct {
    const char* text;
    std::optional<unsigned long> id;
  } cases[] = {
      {"4194305", 4194305ul}, {"0x400001", 0x400001ul}, {"0X1f", 0x1ful},
      {"", std::nullopt},     {"abc", std::nullopt},    {"12abc", std::nullopt},
      {"0x", std::nullopt},   {"-5", std::nullopt},     {"0", std::nullopt},
      {" 12", std::nullopt},  {"4294967296", std::nullopt}, {"0xg", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowId(c.text), c.id) << '"' << c.text << '"';
}
