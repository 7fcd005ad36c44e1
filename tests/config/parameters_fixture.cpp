/*
 * Gives each parameters test a fresh state: stored options go back to their defaults, JORV_APPDATA
 * points the per-user folder into the test's temporary folder, and the log opens in that temporary
 * folder, which is also the current folder. The helpers turn parameters XML into (name, value)
 * pairs and back using the root/parameters/parameter layout. A test can write a file with
 * parameterXml, run the code under test, and check the result with parametersIn and valueOf. SetUp
 * resets everything before it opens the log. TearDown closes the log first and restores the
 * environment last.
 */
#include "tests/config/parameters_fixture.h"

#include <pugixml.hpp>

#include <cstdlib>

#include "config/keys.h"
#include "config/parameter_snapshot.h"
#include "config/parameters_file.h"
#include "config/program_folders.h"
#include "config/random.h"
#include "config/sim_choice.h"
#include "core/log.h"

namespace params_test {

void resetOptions() {
  // Only PROGRAM_VERSION's default is cleared here, not its value; the loops below then copy each
  // listed option's default into its value.
  PROGRAM_VERSION.defaultValue = "";
  for (auto* option : g_boolOptions) option->value = option->defaultValue;
  for (auto* option : g_checkboxOptions) option->value = option->defaultValue;
  for (auto* option : g_intOptions) option->value = option->defaultValue;
  for (auto* option : g_intListOptions) option->value = option->defaultValue;
  for (auto* option : g_stringOptions) option->value = option->defaultValue;
  for (auto* option : g_choiceOptions) option->value = option->defaultValue;
  for (auto* option : g_pathOptions) option->value = option->defaultValue;
  // MAX_FIT_FL is reset by name, in addition to the seven lists above.
  MAX_FIT_FL.value = MAX_FIT_FL.defaultValue;
}

std::vector<std::pair<std::string, std::string>> parametersIn(const std::filesystem::path& file) {
  pugi::xml_document document;
  // A file that does not load counts as a test failure and is reported with its path; the document
  // then stays empty, so an empty list is returned.
  EXPECT_TRUE(document.load_file(file.c_str())) << file;
  std::vector<std::pair<std::string, std::string>> found;
  // Only parameter elements directly under root/parameters are read; with pugixml a missing
  // attribute reads as "", so a parameter without a value gives (name, "").
  for (pugi::xml_node parameter : document.child("root").child("parameters").children("parameter"))
    found.emplace_back(parameter.attribute("name").value(), parameter.attribute("value").value());
  return found;
}

std::string parameterXml(const std::vector<std::pair<std::string, std::string>>& parameters) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <parameters>\n";
  for (const auto& [name, value] : parameters)
    xml += "    <parameter name=\"" + name + "\" value=\"" + value + "\" />\n";
  return xml + "  </parameters>\n</root>\n";
}

std::string valueOf(const std::vector<std::pair<std::string, std::string>>& parameters, const std::string& name) {
  for (const auto& [key, value] : parameters)
    if (key == name) return value;
  // The first match wins when a name appears twice; "<missing>" tells an absent parameter apart
  // from one stored as "".
  return "<missing>";
}

std::vector<std::string> storedNames() {
  std::vector<std::string> names;
  for (auto* o : g_boolOptions) names.push_back(o->name);
  for (auto* o : g_checkboxOptions) names.push_back(o->name);
  for (auto* o : g_intOptions) names.push_back(o->name);
  for (auto* o : g_intListOptions) names.push_back(o->name);
  for (auto* o : g_stringOptions) names.push_back(o->name);
  for (auto* o : g_choiceOptions) names.push_back(o->name);
  for (auto* o : g_pathOptions) names.push_back(o->name);
  return names;
}

void LoggedTest::SetUp() { gf_openLog(); }

void LoggedTest::TearDown() {
  gf_closeLog();
  // The writer hook is cleared so that a writer set by one test is not called in the next.
  gf_setParameterWriter(nullptr);
}

std::string LoggedTest::log() {
  gf_flushLog();
  // The log is flushed first so that buffered lines reach Log.txt, which lies in dir_ because cwd_
  // makes dir_ the current folder.
  return testing_support::readFile(dir_.path() / "Log.txt");
}

void ParametersTest::SetUp() {
  ::setenv("JORV_APPDATA", (dir_.path() / "appdata").c_str(), 1);
  gf_resetProgramFolders();
  folder_ = dir_.path() / "appdata" / "JORV";
  std::filesystem::create_directories(folder_);
  resetOptions();
  gf_resetParameterSnapshot();
  gf_publishSimChoice(SimChoice{});
  LoggedTest::SetUp();
}

void ParametersTest::TearDown() {
  // Teardown runs in the reverse order of SetUp: the log closes first, then the save-failure flag,
  // options, snapshot and sim choice are reset, and only after that are the environment variable
  // and folders restored.
  LoggedTest::TearDown();
  gf_resetParametersSaveFailed();
  resetOptions();
  gf_resetParameterSnapshot();
  gf_publishSimChoice(SimChoice{});
  ::unsetenv("JORV_APPDATA");
  gf_resetProgramFolders();
}

}  // namespace params_test
