/*
 * Writes the CSV whole to the chosen path plus ".part" and renames it over the chosen path only
 * when the write succeeded; on any failure the partial file is removed, a message box says so, and
 * false is returned.
 */
#include "detect/gui/csv_file.h"

#include <cstdio>
#include <fstream>

#include "app/app_texts.h"

namespace quillmere::gui {

bool ExportCsv(PageContext& context, QWidget* parent, const std::string& csv) {
  const auto path = context.ports.fileDialogs->SaveFile({"Export the duplicates", "CSV File (*.csv)", "duplicates.csv",
                                                         parent});
  // An empty result from the dialog returns false before any file is created.
  if (!path) return false;
  const std::string temporary = *path + ".part";
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << csv;
    out.flush();
    // The state is read after the flush and inside the block, so the stream is closed before the
    // rename.
    written = static_cast<bool>(out);
  }
  if (!written || std::rename(temporary.c_str(), path->c_str()) != 0) {
    std::remove(temporary.c_str());
    context.ports.prompter->Ask({kApplicationTitle, "The list of duplicates could not be written to " + *path + ".",
                                 platform::PromptIcon::Information, platform::PromptButtons::Ok, parent});
    return false;
  }
  return true;
}

}  // namespace quillmere::gui
