/*
 * Applies the criteria page's Next to the run settings without touching any control. It stores the
 * criterion flags, the action and its sub folder name, the new-file folder and the profile choice,
 * in that order. It stops at the first check that fails.
 */
#include "options/gui/criteria_rules.h"

#include "detect/run_choices.h"

namespace quillmere::options {

bool ActionNeedsSubfolder(int action) { return action == 4 || action == 5; }

std::string WithTrailingSlash(const std::string& folder) {
  // Example: "out" becomes "out/", "out/" stays as it is, and an empty folder becomes "/".
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

CriteriaStop ApplyCriteriaNext(const CriteriaPageChoices& choices, RunSettings& settings,
                               const std::function<bool(const std::string&)>& exists) {
  ComparisonCriteria& c = settings.m_criteria;
  int32_t* flags[] = {&c.text,         &c.subject,        &c.senderEmail, &c.senderName,
                      &c.receiverName, &c.internetHeader, &c.sentTime,    &c.attachments};
  // The flags are stored before the Any check, so a Next stopped for no criterion still leaves
  // them all cleared in the settings.
  for (size_t i = 0; i < choices.criteria.size(); ++i) *flags[i] = choices.criteria[i] ? 1 : 0;
  if (!c.Any()) return CriteriaStop::kNoCriterion;
  settings.m_criteriaText = detect::CriteriaText(c);

  const int action = choices.action;
  if (ActionNeedsSubfolder(action)) {
    // Asked whatever the output mode, even while the action list is greyed out.
    if (choices.subfolderName.empty()) return CriteriaStop::kNoFolderName;
    settings.m_subfolderName = choices.subfolderName;
  }
  settings.m_action = action;
  // An index outside the six entries, such as -1 from an empty list, stores an empty action text.
  settings.m_actionText = action >= 0 && action < static_cast<int>(kActionTexts.size()) ? kActionTexts[action] : "";

  if (choices.makeNewPst) {
    // Checked only for new-file output. With the other output, the previously stored folder stays
    // as it is.
    if (!exists(choices.destination)) return CriteriaStop::kInvalidDestination;
    settings.m_newPstFolder = WithTrailingSlash(choices.destination);
  }
  settings.m_addToProfile = choices.addToProfile ? 1 : 0;
  return CriteriaStop::kNone;
}

}  // namespace quillmere::options
