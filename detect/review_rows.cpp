/*
 * Pairs the duplicates listed for the run with the review request's entries for the same file.
 * Entries with a NID match by NID and the rest match in order, and each entry is used at most
 * once. A listed duplicate without an entry gets a row holding only the folder-scan-ended note. An
 * entry left unmatched gets a bare row whose item id is its NID in hex.
 */
#include "detect/review_rows.h"

#include <cstdio>
#include <unordered_map>

#include "detect/folder_scan.h"

namespace quillmere::detect {

std::vector<ReviewRow> ReviewRows(const std::vector<DuplicateRow>& listed, const ReviewRequest& request) {
  std::unordered_map<uint32_t, size_t> known;  // NID -> index in request.duplicates
  std::vector<size_t> withoutNid;               // in scan order, matched to the list's in its order
  for (size_t i = 0; i < request.duplicates.size(); ++i) {
    // emplace keeps the first index when two entries share a NID, so the later entry can only
    // appear as a leftover bare row.
    if (request.duplicates[i].pair.nid != 0)
      known.emplace(request.duplicates[i].pair.nid, i);
    else
      withoutNid.push_back(i);
  }
  size_t nextWithoutNid = 0;
  std::vector<bool> shown(request.duplicates.size(), false);
  std::vector<ReviewRow> rows;
  rows.reserve(request.duplicates.size());
  const auto add = [&](const DuplicateRow& duplicate, const ReviewedDuplicate* reviewed) {
    ReviewRow row;
    row.duplicate = duplicate;
    if (reviewed) {
      row.nid = reviewed->pair.nid;
      row.check = reviewed->check;
      row.canBeChosen = reviewed->CanBeChosen();
      // A row starts ticked only when it can be chosen and its content check passes.
      row.ticked = row.canBeChosen && reviewed->Passes();
    } else {
      row.checkNote = kFolderScanEndedNote;
    }
    rows.push_back(std::move(row));
  };
  for (const DuplicateRow& duplicate : listed) {
    // Listed duplicates of other files are left out.
    if (duplicate.file != request.path) continue;
    const uint32_t nid = NidOfItemId(duplicate.record.itemId);
    size_t index = request.duplicates.size();
    if (const auto k = known.find(nid); nid != 0 && k != known.end())
      index = k->second;
    else if (nid == 0 && nextWithoutNid < withoutNid.size())
      index = withoutNid[nextWithoutNid++];
    // A duplicate with no entry, or whose entry is already used, still gets a row, but without a
    // check result.
    if (index == request.duplicates.size() || shown[index]) {
      add(duplicate, nullptr);
      continue;
    }
    shown[index] = true;
    add(duplicate, &request.duplicates[index]);
  }
  for (size_t i = 0; i < request.duplicates.size(); ++i) {
    if (shown[i]) continue;
    DuplicateRow bare;
    bare.file = request.path;
    if (request.duplicates[i].pair.nid != 0) {
      char id[16];
      // NID 0x1A2B becomes "00001A2B"; the buffer holds the eight digits and the terminator.
      std::snprintf(id, sizeof id, "%08X", request.duplicates[i].pair.nid);
      bare.record.itemId = id;
    }
    add(bare, &request.duplicates[i]);
  }
  return rows;
}

}  // namespace quillmere::detect
