// What the tests of the query-language library share: razud-host serving a fresh sample on a
// free loopback port with its data source file and project beside it, and the application's
// form function that answers each form as a test script says and records what it was shown.
#pragma once

#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "razud32/razud32.h"
#include "sample_host.h"
#include "temp_folder.h"

namespace razud::ql::test {

// What the application's form function answers, one entry per display, and what it was shown.
struct Answer {
  int32_t result = 0;                // 0 OK, 100 cancel, 13 not shown
  std::vector<std::string> values;   // one per field; shorter: the rest as shown
  int32_t position = -1;             // -1: as shown
};
struct Shown {
  std::string caption;
  std::string message;
  std::vector<std::string> captions;
  std::vector<uint32_t> widths;
  std::vector<std::string> values;
  int32_t position = 0;
};
struct Script {
  std::deque<Answer> answers;
  std::vector<Shown> shown;
};
inline Script gScript;

inline int32_t answerForm(void*, RzForm* form) {
  Shown s;
  s.caption = form->caption;
  s.message = form->message != nullptr ? form->message : "";
  for (int32_t i = 0; i < form->fieldCount; ++i) {
    s.captions.push_back(form->fields[i].caption);
    s.widths.push_back(form->fields[i].width);
    s.values.push_back(form->fields[i].value);
  }
  s.position = form->position;
  gScript.shown.push_back(s);
  if (gScript.answers.empty()) return 100;  // a test that shows more forms than it expects
  Answer a = gScript.answers.front();
  gScript.answers.pop_front();
  if (a.result != 0) return a.result;
  for (size_t i = 0; i < a.values.size() && i < static_cast<size_t>(form->fieldCount); ++i) {
    std::strncpy(form->fields[i].value, a.values[i].c_str(), form->fields[i].width);
    form->fields[i].value[form->fields[i].width] = '\0';
  }
  if (a.position >= 0) form->position = a.position;
  return 0;
}

// Makes answerForm the form function of the process, with an empty script.
inline void answerFormsByScript() {
  RzUserInterfaceCallbacks callbacks{};
  callbacks.formDialog = answerForm;
  RzSetUserInterface(RZ_UI_CALLBACKS, &callbacks);
  gScript = Script{};
}

// The sample in folder/data: SALES.db, DQ.INI (naming the host's port) and SALES.QLP.
class SampleSource {
 public:
  SampleSource() : folder_("razud-ql-test-") {
    cli::SampleHostOptions options;
    options.hostBinary = RAZUD_HOST;
    options.orders = 200;
    host_ = std::make_unique<cli::SampleHost>(folder_.path(), options);
    data_ = folder_.path() + "/data";
    std::stringstream text;
    text << std::ifstream(data_ + "/DQ.INI").rdbuf();
    std::string contents = text.str();
    contents.replace(contents.find("Port=7000"), 9, "Port=" + std::to_string(host_->port()));
    std::ofstream(data_ + "/DQ.INI", std::ios::trunc) << contents;
  }
  const std::string& folder() const { return folder_.path(); }
  std::string dataSourceFile() const { return data_ + "/DQ.INI"; }
  std::string project() const { return data_ + "/SALES.QLP"; }

 private:
  cli::TempFolder folder_;
  std::unique_ptr<cli::SampleHost> host_;
  std::string data_;
};

}  // namespace razud::ql::test
