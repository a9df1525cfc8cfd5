#pragma once
// What the folder scan reads of one item before it looks the fingerprint up:
// its class, its sent time, the date filter's verdict, its fingerprint and,
// when the duplicates are recorded, its NID. Reading an item touches only
// the item, so items may be read on worker threads while the scan's own
// thread takes the results in walk order.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/ole_date.h"
#include "app/run_settings.h"
#include "detect/fingerprint.h"
#include "store/mail_store.h"

namespace quillmere::detect {

struct ItemReadChoices {
  const ComparisonCriteria& criteria;
  const std::vector<DateRange>& dateRanges;
  bool wantNid = false;  // the NID of every item in the date range
  // False: an item in the range also has its identifier and size read (or
  // their failures kept), and the item is let go once read, so a read item
  // holds no memory of the store while it waits to be taken.
  bool keepItem = true;
};

struct ItemRead {
  enum class Outcome {
    kNotRead,        // not reached: the run was stopped first
    kSkipped,        // no object, or no message class
    kFailedUnread,   // a read failed before the item counted as read
    kFailedRead,     // a read failed after it counted as read
    kOutOfRange,     // read; sent outside the date ranges
    kFingerprinted,  // read; in the ranges, with its fingerprint
  };

  std::unique_ptr<store::MailItem> item;  // none when the list could not give it
  Outcome outcome = Outcome::kNotRead;
  OleDate sent;
  Fingerprint fingerprint{};
  uint32_t nid = 0;
  std::exception_ptr failure;  // the read's error, for kFailed...
  // Read ahead when the item is let go; the scan asks for them only of a
  // duplicate, and only then does their failure count.
  std::string itemId;
  std::exception_ptr itemIdFailure;
  int32_t size = 0;
  std::exception_ptr sizeFailure;
};

// Reads `read.item` and fills in the rest; a read that raises is kept in
// `failure`, with the point it was reached.
void ReadItemForScan(ItemRead& read, const ItemReadChoices& choices, FingerprintHasher& hasher);

}  // namespace quillmere::detect
