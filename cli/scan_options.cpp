/*
 * Turns the arguments of the scan command into ScanOptions, or into the first usage error met.
 * Each option is matched by name, its value is checked on the spot, and a bad one returns at once
 * with result.error set. Periods and manual ranges are kept aside until every argument is read, so
 * that their exclusion and the checks that span options do not depend on argument order. The
 * period names and criterion names come from tables that both the parser and the help text read,
 * so the two cannot disagree.
 */
#include "cli/scan_options.h"

#include <cstdio>
#include <sstream>

#include "options/date_rules.h"

namespace quillmere::cli {

namespace {

// Indexed by period number, so the order must follow the period list that options::DatePeriodText
// and BuildPeriodRange count by.
constexpr const char* kPeriodNames[options::kDatePeriodCount] = {
    "all-time",      "last-week",     "last-2-weeks",  "last-3-weeks", "last-month", "last-3-months",
    "last-6-months", "last-9-months", "last-year",     "last-2-years", "last-3-years"};

// Ties a criterion name to the ComparisonCriteria flag it sets, through a pointer to member.
struct CriterionName {
  const char* name;
  int32_t ComparisonCriteria::*flag;
};
constexpr CriterionName kCriteria[] = {
    {"text", &ComparisonCriteria::text},
    {"subject", &ComparisonCriteria::subject},
    {"sender-email", &ComparisonCriteria::senderEmail},
    {"sender-name", &ComparisonCriteria::senderName},
    {"receiver-name", &ComparisonCriteria::receiverName},
    {"internet-header", &ComparisonCriteria::internetHeader},
    {"sent-time", &ComparisonCriteria::sentTime},
    {"attachments", &ComparisonCriteria::attachments},
};

// Splits the list on commas and sets the flag of each name. An empty list yields no name and fails
// as "needs at least one". "subject,,text" yields an empty name and fails as unknown. A name given
// twice just sets its flag twice. On failure `error` holds the message and nothing else changes.
std::optional<ComparisonCriteria> ParseCriteria(const std::string& list, std::string& error) {
  // Starts from ComparisonCriteria's own defaults, not from the command line's defaults, so only
  // the listed fields end up set to 1.
  ComparisonCriteria criteria;
  std::stringstream in(list);
  std::string name;
  bool any = false;
  while (std::getline(in, name, ',')) {
    bool known = false;
    for (const auto& c : kCriteria)
      if (name == c.name) {
        criteria.*c.flag = 1;
        known = any = true;
      }
    if (!known) {
      error = "unknown criterion '" + name + "'";
      return std::nullopt;
    }
  }
  if (!any) {
    error = "--criteria needs at least one criterion";
    return std::nullopt;
  }
  return criteria;
}

// YYYY-MM-DD, a real calendar date, at midnight.
std::optional<OleDate> ParseDate(const std::string& text) {
  // A trailing character after the day lands in `tail`, making sscanf return 4, so "2024-01-015"
  // is refused even before the size check.
  int year = 0, month = 0, day = 0;
  char tail = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
    return std::nullopt;
  // sscanf's %d accepts a sign or leading blanks. "2024- 1-05" would otherwise read as month 1, so
  // every position but the two dashes must be a digit.
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // Also rejects years below 100, and a day past the month's end, e.g. "2023-02-29".
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  return OleDate::FromCivil({year, month, day, 0, 0, 0});
}

// More threads than this only wait on each other.
constexpr int kMostJobs = 256;

// A whole number of threads from 1 to kMostJobs; 0 for anything else.
int ParseJobs(const std::string& text) {
  // At most three digits, so the sum below cannot overflow. "007" reads as 7, "0" as 0, and "257"
  // goes past kMostJobs, so both of those give 0.
  if (text.empty() || text.size() > 3) return 0;
  int jobs = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    jobs = jobs * 10 + (c - '0');
  }
  return jobs <= kMostJobs ? jobs : 0;
}

}  // namespace

// Shared with whatever else needs to check a --reader value, so the two names live in one place.
bool IsReaderName(const std::string& name) { return name == "fast" || name == "libpff"; }

const char* PeriodOptionName(int period) {
  // Any number outside the period list gives an empty name rather than reading past the table.
  return period >= 0 && period < options::kDatePeriodCount ? kPeriodNames[period] : "";
}

std::string ScanUsageText() {
  std::string text =
      "usage: quillmere-cli scan [options] FILE...\n"
      "Finds duplicate items in PST files and prints the report as the run page shows it.\n"
      "\n"
      "options:\n"
      "  --criteria LIST     fields that make two items the same, comma-separated, from:\n"
      "                      text, subject, sender-email, sender-name, receiver-name,\n"
      "                      internet-header, sent-time, attachments\n"
      "                      (default: subject,sender-email,attachments)\n"
      "  --scope folder|file duplicates within each folder (default) or across the whole file\n"
      "  --period NAME       only items sent within a period:\n";
  // One line per period, with its option name and the period's own text.
  for (int p = 0; p < options::kDatePeriodCount; ++p)
    text += std::string("                        ") + kPeriodNames[p] + "  (" + options::DatePeriodText(p) + ")\n";
  text +=
      "  --range FROM..TO    only items sent from FROM to TO, both included (YYYY-MM-DD;\n"
      "                      repeatable; FROM must be before TO; not with --period)\n"
      "  --folder PATH       scan this folder path (repeatable; default: every folder in walk order),\n"
      "                      as 'quillmere-cli info' prints it, e.g. '\\\\Personal Folders\\Top of Personal Folders\\Inbox'\n"
      "  --make-new-pst DIR  after each FILE's scan, write a copy of it without its duplicates to\n"
      "                      DIR/<name>-deduplicated.pst (-2, -3... when taken; nothing is replaced);\n"
      "                      FILE itself is only read. A duplicate whose content (bodies, recipients,\n"
      "                      attachments, sent time...) differs from the item it repeats is kept\n"
      "  --no-content-check  with --make-new-pst: leave out every duplicate the criteria find;\n"
      "                      with --action: act on every duplicate the criteria find\n"
      "  --action ACTION     after each FILE's scan, apply ACTION to its duplicates in FILE itself:\n"
      "                      delete, expire, move-to-deleted, flag, copy-to-subfolder=NAME or\n"
      "                      move-to-subfolder=NAME. FILE is rewritten beside itself, checked, and\n"
      "                      replaced; its original bytes stay as FILE.quillmere-backup-<time>.\n"
      "                      A duplicate whose content differs from the item it repeats is left\n"
      "                      as it is. Offline files (OST) are refused\n"
      "  --list-duplicates   after each folder's lines: items read and skipped, and one line per\n"
      "                      duplicate with the item it repeats; with --make-new-pst, one line per\n"
      "                      duplicate kept because its content differs\n"
      "  --json              the same report as one JSON document, duplicates included (with\n"
      "                      --make-new-pst: the new file's path and counts, kept duplicates marked)\n"
      "  --log FILE          also write the run log (UTF-16LE, as the desktop program writes it) to FILE\n"
      "  --reader fast|libpff  the PST reader (default: fast; a file it cannot read is read\n"
      "                      through libpff, and a line on standard error says so)\n"
      "  --jobs N            read and fingerprint items on N threads (default: one per core;\n"
      "                      1: one thread). The report is the same for any N; files read\n"
      "                      through libpff are always read on one thread\n"
      "  --help, --version\n"
      "\n"
      "Several files: each is scanned with its own lines and totals; the closing line comes once.\n"
      "A progress line goes to standard error when it is a terminal.\n"
      "\n"
      "exit status:\n"
      "  0  done (duplicates found or not)\n"
      "  2  usage error\n"
      "  3  a file could not be opened (missing, unreadable, not a regular file, or not a readable PST)\n"
      "  4  stopped by SIGINT (Ctrl-C); the totals so far are still printed\n"
      "  5  --make-new-pst: a new file could not be made (the folder is not a writable folder,\n"
      "     the copy failed or did not pass its check); the message says why\n"
      "  6  --action: a FILE was left as it is (an offline file, unreadable parts, changed since\n"
      "     the scan, no room, a folder that cannot be written, or the rewrite failed its check);\n"
      "     the message says why\n";
  return text;
}

// Defaults first. Later options of the same kind replace earlier ones, except --range and
// --folder, which add to a list.
ScanParse ParseScanOptions(const std::vector<std::string>& args, const CivilDateTime& now) {
  ScanParse result;
  ScanOptions& o = result.options;
  o.criteria.subject = o.criteria.senderEmail = o.criteria.attachments = 1;
  // -1 means no --period was given; --period keeps the index of its name.
  int period = -1;
  std::vector<DateRange> manual;
  // Set by "--": every later argument is a file name, even one starting with '-'.
  bool onlyFiles = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A lone "-" and an empty argument are taken as file names, not options.
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    // Only long options split on the first '='. "--action=copy-to-subfolder=Old" gives arg
    // "--action" and value "copy-to-subfolder=Old", while "-h=x" stays whole and falls to "unknown
    // option".
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Without an inline value it takes the next argument whatever it looks like, so "--log --json"
    // logs to a file named "--json".
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        result.error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // A flag written as "--json=yes" is an error rather than being ignored.
    auto flag = [&](bool& out) {
      if (inlineValue) {
        result.error = arg + " takes no value";
        return false;
      }
      out = true;
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      if (!flag(o.help)) return result;
    } else if (arg == "--version") {
      if (!flag(o.version)) return result;
    } else if (arg == "--list-duplicates") {
      if (!flag(o.listDuplicates)) return result;
    } else if (arg == "--json") {
      if (!flag(o.json)) return result;
    } else if (arg == "--criteria") {
      if (!value(v)) return result;
      auto criteria = ParseCriteria(v, result.error);
      if (!criteria) return result;
      o.criteria = *criteria;
    } else if (arg == "--scope") {
      if (!value(v)) return result;
      if (v == "folder") {
        o.scope = 1;
      } else if (v == "file") {
        o.scope = 2;
      } else {
        result.error = "--scope is folder or file, not '" + v + "'";
        return result;
      }
    } else if (arg == "--period") {
      if (!value(v)) return result;
      // Reset first, so a repeated --period keeps only the last name, and an unknown one is always
      // reported.
      period = -1;
      for (int p = 0; p < options::kDatePeriodCount; ++p)
        if (v == kPeriodNames[p]) period = p;
      if (period < 0) {
        result.error = "unknown period '" + v + "' (see --help)";
        return result;
      }
    } else if (arg == "--range") {
      if (!value(v)) return result;
      // The first ".." splits FROM from TO, e.g. "2024-01-01..2024-03-31". Without ".." both sides
      // stay empty, and the same message is given.
      const auto dots = v.find("..");
      const auto from = dots == std::string::npos ? std::nullopt : ParseDate(v.substr(0, dots));
      const auto to = dots == std::string::npos ? std::nullopt : ParseDate(v.substr(dots + 2));
      if (!from || !to) {
        result.error = "--range wants FROM..TO with dates as YYYY-MM-DD, not '" + v + "'";
        return result;
      }
      if (!options::IsManualRangeValid(*from, *to)) {
        result.error = options::kManualRangeInvalidText;
        return result;
      }
      // The same FROM..TO given twice is refused.
      for (const auto& r : manual)
        if (r.start == *from && r.end == *to) {
          result.error = options::kRangeAlreadyListedText;
          return result;
        }
      manual.push_back({*from, *to});
    } else if (arg == "--folder") {
      if (!value(v)) return result;
      // The optional is created on the first --folder, so having no value still means every
      // folder.
      if (!o.folders) o.folders.emplace();
      o.folders->push_back(v);
    } else if (arg == "--reader") {
      if (!value(v)) return result;
      if (!IsReaderName(v)) {
        result.error = "--reader is fast or libpff, not '" + v + "'";
        return result;
      }
      o.reader = v;
    } else if (arg == "--jobs") {
      if (!value(v)) return result;
      o.jobs = ParseJobs(v);
      if (o.jobs == 0) {
        result.error = "--jobs wants a number of threads from 1 to " + std::to_string(kMostJobs) + ", not '" + v + "'";
        return result;
      }
    } else if (arg == "--make-new-pst") {
      if (!value(v)) return result;
      if (v.empty()) {
        result.error = "--make-new-pst needs a folder";
        return result;
      }
      o.newPstFolder = v;
    } else if (arg == "--action") {
      if (!value(v)) return result;
      // The index of a name here is the action number kept in o.action, 0 to 5.
      static const char* const kNames[] = {"delete", "expire", "move-to-deleted", "flag", "copy-to-subfolder",
                                           "move-to-subfolder"};
      const size_t eq = v.find('=');
      const std::string name = v.substr(0, eq);
      o.action = -1;
      // The name is the part before '='; with no '=' it is the whole value.
      for (int i = 0; i < 6; ++i)
        if (name == kNames[i]) o.action = i;
      const bool wantsName = o.action == 4 || o.action == 5;
      // copy-to-subfolder and move-to-subfolder (4 and 5) must carry "=NAME", and the others must
      // not. "delete=x" and a bare "copy-to-subfolder" are both refused.
      if (o.action < 0 || wantsName != (eq != std::string::npos)) {
        result.error = "--action is delete, expire, move-to-deleted, flag, copy-to-subfolder=NAME or "
                       "move-to-subfolder=NAME, not '" + v + "'";
        return result;
      }
      if (wantsName) {
        o.subfolderName = v.substr(eq + 1);
        // An empty NAME ("move-to-subfolder=") is refused along with one that holds a backslash.
        if (o.subfolderName.empty() || o.subfolderName.find('\\') != std::string::npos) {
          result.error = "--action " + name + " needs a sub folder name without a backslash";
          return result;
        }
      }
    } else if (arg == "--no-content-check") {
      // The throwaway bool only lets flag() refuse an inline value; the option itself clears
      // contentCheck.
      bool set = false;
      if (!flag(set)) return result;
      o.contentCheck = false;
    } else if (arg == "--log") {
      if (!value(v)) return result;
      if (v.empty()) {
        result.error = "--log needs a file name";
        return result;
      }
      o.logPath = v;
    } else {
      result.error = "unknown option '" + arg + "'";
      return result;
    }
  }

  // Help and version skip the cross checks, so "scan --help" works without any file.
  if (o.help || o.version) return result;
  // Checked after the loop, so the order of --period and --range makes no difference.
  if (period >= 0 && !manual.empty()) {
    result.error = "--period and --range cannot be used together";
    return result;
  }
  if (period >= 0) {
    // When BuildPeriodRange yields nothing, dateRanges stays empty.
    if (auto range = options::BuildPeriodRange(period, now)) o.dateRanges.push_back(*range);
  } else {
    o.dateRanges = manual;
  }
  // Only the first failing check is reported; a missing file comes before the option conflicts.
  if (o.files.empty()) result.error = "no PST file given";
  else if (!o.contentCheck && o.newPstFolder.empty() && o.action < 0)
    result.error = "--no-content-check goes with --make-new-pst or --action";
  else if (o.action >= 0 && !o.newPstFolder.empty())
    result.error = "--action and --make-new-pst cannot be used together";
  return result;
}

}  // namespace quillmere::cli
