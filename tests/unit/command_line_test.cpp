/*
 * Checks that parsing a list of command-line words yields one result: an action (run, help,
 * version or fail), the window choices, an optional shared table and a one-line error. The good
 * cases show that a later option overrides an earlier one, that unambiguous prefixes of long
 * options are accepted, and that help or version settles the action before any later word is read.
 * The bad cases pin each error message word for word. The last two tests check the help text's
 * contents and the exact version text.
 */
#include "program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nad::options;

namespace {

// Gives every case one call site, so each test reads the same way whatever `parse` takes.
CommandLine run(const std::vector<std::string_view> &args) { return parse(args); }

// One accepted command line with the action and window choices it must produce.
struct Good {
  std::vector<std::string_view> args;
  Action action;
  WindowChoice window;
};

// In a WindowChoice, `{}` for a field means the option was never given. So `{2, {}, {}}` is a
// scale of 2 with fullscreen and smoothing left unset.
TEST(CommandLine, GoodArgumentsGiveTheirChoice) {
  const std::vector<Good> cases = {
      {{}, Action::Run, {}},
      {{"--scale", "2"}, Action::Run, {2, {}, {}}},
      {{"--scale=8"}, Action::Run, {8, {}, {}}},
      {{"--scale", "1", "--scale", "3"}, Action::Run, {3, {}, {}}}, // the later one counts
      {{"--fullscreen"}, Action::Run, {{}, true, {}}},
      {{"--windowed"}, Action::Run, {{}, false, {}}},
      {{"--fullscreen", "--windowed"}, Action::Run, {{}, false, {}}},
      {{"--smooth"}, Action::Run, {{}, {}, true}},
      {{"--smooth", "--sharp"}, Action::Run, {{}, {}, false}},
      {{"--full", "--sc", "4", "--sm"}, Action::Run, {4, true, true}}, // unambiguous abbreviations
      {{"--win", "--sh"}, Action::Run, {{}, false, false}},
      {{"--scale", "2", "--"}, Action::Run, {2, {}, {}}},
      {{"--help"}, Action::Help, {}},
      {{"-h"}, Action::Help, {}},
      {{"--he"}, Action::Help, {}},
      {{"--version"}, Action::Version, {}},
      {{"--fullscreen", "--version", "--bogus"}, Action::Version, {}}, // decided before the fault
      {{"--help", "--scale", "99"}, Action::Help, {}},
  };
  for (const Good &c : cases) {
    std::string shown;
    // Joins the words with a trailing space so that a failing case names its command line in the
    // trace.
    for (auto a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    CommandLine got = run(c.args);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.error, "");
    // The window is compared only for Run. For Help and Version the parser may already have filled
    // it from earlier words, as `--fullscreen` does before `--version`.
    if (c.action == Action::Run) {
      EXPECT_EQ(got.window, c.window);
    }
  }
}

// One rejected command line with the exact message it must give.
struct Bad {
  std::vector<std::string_view> args;
  std::string error;
};

// `--s` is a prefix of three options, so it is ambiguous and the message lists all three. `--=2`
// has an empty name and is reported as `--`.
TEST(CommandLine, EachFaultGivesOneLineNamingIt) {
  const std::vector<Bad> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-"}, "unexpected argument '-'"},
      {{"game.sav"}, "unexpected argument 'game.sav'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"--s"}, "option '--s' is ambiguous (--scale, --smooth, --sharp)"},
      {{"--=2"}, "unknown option '--'"},
      {{"--scale"}, "option '--scale' needs a value"},
      {{"--scale", "0"}, "option '--scale': '0' is not a whole number from 1 to 8"},
      {{"--scale", "9"}, "option '--scale': '9' is not a whole number from 1 to 8"},
      {{"--scale", "-2"}, "option '--scale': '-2' is not a whole number from 1 to 8"},
      {{"--scale", "2x"}, "option '--scale': '2x' is not a whole number from 1 to 8"},
      {{"--scale", "1.5"}, "option '--scale': '1.5' is not a whole number from 1 to 8"},
      {{"--scale", " 2"}, "option '--scale': ' 2' is not a whole number from 1 to 8"},
      {{"--scale="}, "option '--scale': '' is not a whole number from 1 to 8"},
      {{"--scale", "99999999999999999999"},
       "option '--scale': '99999999999999999999' is not a whole number from 1 to 8"},
      {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
      {{"--help=me"}, "option '--help' takes no value"},
      {{"--scale", "2", "--bogus", "--help"}, "unknown option '--bogus'"}, // a fault before --help counts
      {{"--table"}, "option '--table' needs a value"},
      {{"--table", "example.org/?table=a"},
       "option '--table': 'example.org/?table=a' is not a shared table's address: it does not start with http:// or "
       "https://"},
      {{"--table=http://h/"}, "option '--table': 'http://h/' is not a shared table's address: it has no ?table=ID"},
  };
  for (const Bad &c : cases) {
    std::string shown;
    // Brackets show empty or space-led words such as `''` or `' 2'`, which plain joining would
    // hide.
    for (auto a : c.args) shown += "[" + std::string(a) + "] ";
    SCOPED_TRACE(shown);
    CommandLine got = run(c.args);
    EXPECT_EQ(got.action, Action::Fail);
    EXPECT_EQ(got.error, c.error);
    // Each error must fit on one line, with no newline anywhere in it.
    EXPECT_EQ(got.error.find('\n'), std::string::npos);
  }
}

// The second `--table` uses the abbreviation `--tab` with the `=` form and replaces the first one.
TEST(CommandLine, TheTableIsTheLastOneGiven) {
  const CommandLine none = run({"--scale", "2"});
  EXPECT_FALSE(none.table);
  const CommandLine two = run({"--table", "http://a/?table=one", "--tab=https://b:8443/x?table=two"});
  ASSERT_EQ(two.action, Action::Run);
  ASSERT_TRUE(two.table);
  EXPECT_EQ(two.table->origin(), "https://b:8443");
  EXPECT_EQ(two.table->id, "two");
}

// Each fragment must appear somewhere in the help text. A failing check prints the fragment that
// is missing.
TEST(CommandLine, HelpNamesEveryOptionAndVersionTheProgram) {
  const std::string help = helpText();
  for (const char *o :
       {"--scale N", "--fullscreen", "--windowed", "--sharp", "--smooth", "-h, --help", "--version", "--table URL",
        "[tables]", "last-run.tape", "nadilka-replay --tape", "F11", "Alt+Enter", "settings.ini"})
    EXPECT_NE(help.find(o), std::string::npos) << o;
  // The help text must end in a newline.
  EXPECT_EQ(help.back(), '\n');
  // The program name and the build's version macro are joined at compile time, so the text must
  // match exactly.
  EXPECT_EQ(versionText(), "nadilka " NADILKA_VERSION "\nLicence: MIT\n");
}

} // namespace
