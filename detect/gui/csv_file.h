#pragma once
// Writes a list of duplicates as CSV to a file the user picks: whole, under
// a temporary name renamed once complete, so a file that was there is
// replaced only by a complete list.
#include <QWidget>

#include <string>

#include "app/gui/page_context.h"

namespace quillmere::gui {

// Asks where to write, then writes `csv`. False when nothing was written;
// a write that failed says so in a message box.
bool ExportCsv(PageContext& context, QWidget* parent, const std::string& csv);

}  // namespace quillmere::gui
