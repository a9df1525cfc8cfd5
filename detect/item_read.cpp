/*
 * Fills one ItemRead in stages and records in its outcome how far it got: skipped when there is no
 * item or no class, out of range by sent date, otherwise fingerprinted. Any exception is kept,
 * split by whether the sent time had been read. When the choices do not keep the item, the
 * identifier and size of a fingerprinted item are read ahead, and the item is released.
 */
#include "detect/item_read.h"

#include "detect/comparison_key.h"
#include "detect/folder_scan.h"
#include "options/date_rules.h"

namespace quillmere::detect {

void ReadItemForScan(ItemRead& read, const ItemReadChoices& choices, FingerprintHasher& hasher) {
  using Outcome = ItemRead::Outcome;
  if (!read.item) {
    read.outcome = Outcome::kSkipped;
    return;
  }
  store::MailItem& item = *read.item;
  // Set once the sent time is read: a failure in the date check, the fingerprint or the NID then
  // gives kFailedRead, while a failure reading the class or the sent time gives kFailedUnread.
  bool counted = false;
  try {
    if (item.GetItemClass().empty()) {
      read.outcome = Outcome::kSkipped;
      return;
    }
    read.sent = item.GetSentTime();
    counted = true;
    if (!options::IsDateInRanges(read.sent, choices.dateRanges)) {
      read.outcome = Outcome::kOutOfRange;
      return;
    }
    read.fingerprint = FingerprintItem(item, choices.criteria, hasher);
    if (choices.wantNid) read.nid = NidOfItemId(item.GetItemId());
    read.outcome = Outcome::kFingerprinted;
  } catch (...) {
    read.failure = std::current_exception();
    read.outcome = counted ? Outcome::kFailedRead : Outcome::kFailedUnread;
  }
  if (choices.keepItem) return;
  // Each read ahead has its own try, so a failing identifier leaves the size read, and each
  // failure waits in its own field until the scan asks for it.
  if (read.outcome == Outcome::kFingerprinted) {
    try {
      read.itemId = item.GetItemId();
    } catch (...) {
      read.itemIdFailure = std::current_exception();
    }
    try {
      read.size = item.GetSize();
    } catch (...) {
      read.sizeFailure = std::current_exception();
    }
  }
  read.item.reset();
}

}  // namespace quillmere::detect
