#include <gtest/gtest.h>

#include "desktop/app/command_line.h"

namespace vvd::desktop {
namespace {

TEST(CommandLineSwitches, ASwitchIsADashOrSlashFollowedByExactlyTheNameInAnyCase) {
  struct Case {
    const char* parameter;
    bool isNoscale;
  };
  const Case cases[] = {
      {"/noscale", true},         {"-noscale", true},        {"/NoScale", true},     {"-NOSCALE", true},
      {"noscale", false},         {"--noscale", false},      {"/noscale:1", false},  {"/noscalex", false},
      {"/noscale/x.pcap", false}, {"/home/u/x.pcap", false}, {"/", false},           {"", false},
      {"\\noscale", false},       {" /noscale", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSwitchOf(c.parameter, "noscale"), c.isNoscale) << c.parameter;
}

TEST(CommandLineSwitches, TheFinderLooksAtEveryParameterAndCountsFromOne) {
  const CommandLine line({"/home/u/capture.pcap", "-SmartDebug", "x.task"});
  EXPECT_EQ(line.Count(), 3);
  EXPECT_EQ(line.Param(1), "/home/u/capture.pcap");
  EXPECT_EQ(line.Param(3), "x.task");
  EXPECT_EQ(line.Param(0), "");
  EXPECT_EQ(line.Param(4), "");
  EXPECT_TRUE(line.FindSwitch("smartdebug"));
  EXPECT_FALSE(line.FindSwitch("home"));
  EXPECT_FALSE(line.FindSwitch("noscale"));

  const char* argv[] = {"/usr/bin/corvane", "-noscale"};
  const CommandLine fromArguments = CommandLine::FromArguments(2, argv);
  EXPECT_EQ(fromArguments.Count(), 1);
  EXPECT_FALSE(ScaledFromCommandLine(fromArguments));
  EXPECT_TRUE(ScaledFromCommandLine(line));
}

TEST(CommandLineSwitches, TheExtensionStartsAtTheLastDotOfTheNamePart) {
  EXPECT_EQ(FileExtension("log.sil"), ".sil");
  EXPECT_EQ(FileExtension("/var/a.b/log.tar.sil"), ".sil");
  EXPECT_EQ(FileExtension("/var/a.sil/log"), "");
  EXPECT_EQ(FileExtension("log.SIL"), ".SIL");
  EXPECT_EQ(FileExtension("log."), ".");
  EXPECT_EQ(FileExtension(""), "");
}

// Logging goes to the second parameter only when it ends exactly in ".sil", wherever the
// switch stands; otherwise to standard error, the stand-in for the logging pipe.
TEST(CommandLineSwitches, SmartdebugLogsToTheSecondParameterOnlyWhenItEndsInSil) {
  struct Case {
    std::vector<std::string> parameters;
    bool enabled;
    std::string file;
  };
  const Case cases[] = {
      {{}, false, ""},
      {{"log.sil"}, false, ""},
      {{"smartdebug", "log.sil"}, false, ""},
      {{"/smartdebug"}, true, ""},
      {{"/smartdebug", "log.sil"}, true, "log.sil"},
      {{"-SMARTDEBUG", "/tmp/logs/run.sil"}, true, "/tmp/logs/run.sil"},
      // The switch second and the log file third: the switch itself is the second parameter.
      {{"capture.pcap", "/smartdebug", "log.sil"}, true, ""},
      // A log file first and the switch second: the switch is looked at, not the file.
      {{"log.sil", "/smartdebug"}, true, ""},
      {{"/smartdebug", "log.SIL"}, true, ""},
      {{"/smartdebug", "log.sil.txt"}, true, ""},
      {{"/smartdebug", "logs.sil/run"}, true, ""},
      {{"/smartdebug", ""}, true, ""},
      {{"x.pcap", "log.sil", "-smartdebug"}, true, "log.sil"},
  };
  for (const auto& c : cases) {
    const LoggingChoice choice = LoggingFromCommandLine(CommandLine(c.parameters));
    const std::string line = c.parameters.empty() ? "(none)" : c.parameters.front() + " ...";
    EXPECT_EQ(choice.enabled, c.enabled) << line;
    EXPECT_EQ(choice.file, c.file) << line;
  }
}

}  // namespace
}  // namespace vvd::desktop
