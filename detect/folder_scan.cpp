#include "detect/folder_scan.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>

#include "detect/item_read.h"

namespace quillmere::detect {
namespace {

// The progress bar moves in at most this many steps per folder, so a large
// folder does not flood the screen with updates.
constexpr int64_t kProgressSteps = 200;

// Items handed to a worker at once, and batches in flight: enough to keep
// the workers busy while the scan's thread waits its turn for a processor;
// when the items themselves are kept until taken (to list the duplicates),
// few enough that they stay a few hundred.
constexpr size_t kBatchItems = 32;
constexpr size_t kMostBatches = 32;
constexpr size_t kMostBatchesOfKeptItems = 8;

// Takes the items' reads in walk order and keeps the folder's counts.
class FolderTally {
 public:
  FolderTally(ScanContext& ctx, const std::string& folderPath, int32_t itemCount, FolderOutcome& outcome)
      : m_ctx(ctx), m_folderPath(folderPath), m_n(itemCount), m_outcome(outcome),
        m_progressStep(itemCount / kProgressSteps > 1 ? itemCount / kProgressSteps : 1),
        m_nextProgress(m_progressStep) {}

  // Item `index` (from 1), read; a failed read raises its error here.
  void Take(ItemRead& read, int32_t index) {
    using Outcome = ItemRead::Outcome;
    switch (read.outcome) {
      // Not reached because of a Stop; the scan's thread stops before
      // such an item, but one taken all the same is one not read.
      case Outcome::kNotRead:
      case Outcome::kSkipped:
        ++m_outcome.itemsSkipped;
        return;
      case Outcome::kFailedUnread:
        std::rethrow_exception(read.failure);
      case Outcome::kFailedRead:
        ++m_outcome.itemsRead;
        std::rethrow_exception(read.failure);
      case Outcome::kOutOfRange:
        ++m_outcome.itemsRead;
        break;
      case Outcome::kFingerprinted:
        ++m_outcome.itemsRead;
        Count(read);
        break;
    }
    if (index >= m_nextProgress || index == m_n) {
      m_ctx.reporter.Sink().SetProgressPosition(index);
      m_nextProgress = index + m_progressStep;
    }
  }

  int32_t duplicates = 0;
  uint64_t duplicateSize = 0;
  std::vector<DuplicatePair> pairs;

 private:
  // The item's identifier and size, from the item or as read ahead.
  static std::string ItemIdOf(ItemRead& read) {
    if (read.item) return read.item->GetItemId();
    if (read.itemIdFailure) std::rethrow_exception(read.itemIdFailure);
    return read.itemId;
  }
  static int32_t SizeOf(ItemRead& read) {
    if (read.item) return read.item->GetSize();
    if (read.sizeFailure) std::rethrow_exception(read.sizeFailure);
    return read.size;
  }

  void Count(ItemRead& read) {
    const Fingerprint& f = read.fingerprint;
    const bool details = m_ctx.firstOccurrences != nullptr;
    const bool recordPairs = m_ctx.duplicatePairs != nullptr;
    uint32_t repeatsNid = 0;
    if (recordPairs ? m_ctx.seen.Insert(f, read.nid, &repeatsNid) : m_ctx.seen.Insert(f)) {
      if (details) (*m_ctx.firstOccurrences)[f] = {ItemIdOf(read), m_folderPath};
      return;
    }
    const std::string id = ItemIdOf(read);
    const int32_t size = SizeOf(read);
    // A damaged file may hold a negative size; it must not shrink the total.
    duplicateSize += size > 0 ? static_cast<uint64_t>(size) : 0;
    ++duplicates;
    if (recordPairs) pairs.push_back({read.nid, repeatsNid});
    if (details) {
      store::MailItem& item = *read.item;
      const auto& first = (*m_ctx.firstOccurrences)[f];
      std::string sender;
      // Only for the list: a sender that cannot be read does not end the scan.
      try {
        sender = item.GetSenderEmailAddress();
      } catch (const std::exception&) {
      }
      m_ctx.reporter.Sink().OnDuplicate(
          {id, item.GetSubject(), read.sent, size, first.itemId, first.folderPath, m_folderPath, sender});
    }
  }

  ScanContext& m_ctx;
  const std::string& m_folderPath;
  const int32_t m_n;
  FolderOutcome& m_outcome;
  const int64_t m_progressStep;
  int64_t m_nextProgress;
};

// Item by item on the scan's thread.
void TakeItemsInTurn(ScanContext& ctx, store::ItemList& items, int32_t n, const ItemReadChoices& choices,
                     FolderTally& tally) {
  FingerprintHasher hasher;
  for (int32_t i = 1; i <= n && ctx.running.load() != 0; ++i) {
    ItemRead read;
    read.item = items.GetItem(i);
    ReadItemForScan(read, choices, hasher);
    tally.Take(read, i);
  }
}

// The batches handed to the pool and not yet taken back; whatever ends the
// scan, none is left in a worker's hands.
class BatchesInFlight {
 public:
  explicit BatchesInFlight(ItemReadPool& pool) : m_pool(pool) {}
  ~BatchesInFlight() {
    for (auto& batch : m_queue) m_pool.WaitFor(*batch);
  }
  size_t Size() const { return m_queue.size(); }
  bool Empty() const { return m_queue.empty(); }
  // A batch to fill and submit; until it is submitted it counts as done,
  // so a failure while it is filled leaves nothing to wait for.
  ItemReadBatch& Fresh() {
    if (m_spare.empty()) {
      m_queue.push_back(std::make_unique<ItemReadBatch>());
    } else {
      m_queue.push_back(std::move(m_spare.back()));
      m_spare.pop_back();
    }
    ItemReadBatch& batch = *m_queue.back();
    batch.reads.clear();
    batch.done = true;
    return batch;
  }
  ItemReadBatch& Oldest() { return *m_queue.front(); }
  ItemReadBatch& At(size_t k) { return *m_queue[k]; }
  void DropOldest() {
    m_queue.front()->reads.clear();
    m_spare.push_back(std::move(m_queue.front()));
    m_queue.pop_front();
  }

 private:
  ItemReadPool& m_pool;
  std::deque<std::unique_ptr<ItemReadBatch>> m_queue;
  std::vector<std::unique_ptr<ItemReadBatch>> m_spare;
};

// The items listed here, read on the pool's threads, taken back in walk order.
void TakeItemsFromPool(ScanContext& ctx, store::ItemList& items, int32_t n, const ItemReadChoices& choices,
                       FolderTally& tally) {
  ItemReadPool& pool = *ctx.pool;
  const size_t window = choices.keepItem ? kMostBatchesOfKeptItems : kMostBatches;
  BatchesInFlight inFlight(pool);
  int32_t listed = 0;
  const auto fill = [&] {
    while (inFlight.Size() < window && listed < n && ctx.running.load() != 0) {
      ItemReadBatch& batch = inFlight.Fresh();
      batch.choices = &choices;
      for (size_t k = 0; k < kBatchItems && listed < n; ++k) {
        ItemRead& read = batch.reads.emplace_back();
        read.item = items.GetItem(++listed);
      }
      pool.Submit(batch);
    }
  };
  int32_t taken = 0;
  fill();
  while (!inFlight.Empty() && ctx.running.load() != 0) {
    ItemReadBatch& batch = inFlight.Oldest();
    // Caught up with the workers: sleep until half the window is read
    // rather than waking for every batch.
    if (!pool.IsDone(batch)) pool.WaitFor(inFlight.At(inFlight.Size() / 2));
    pool.WaitFor(batch);
    for (const ItemRead& read : batch.reads)
      if (read.outcome == ItemRead::Outcome::kFingerprinted) ctx.seen.Prefetch(read.fingerprint);
    for (ItemRead& read : batch.reads) {
      if (ctx.running.load() == 0) return;
      tally.Take(read, ++taken);
      read.item.reset();
    }
    inFlight.DropOldest();
    fill();
  }
}

}  // namespace

uint32_t NidOfItemId(const std::string& itemId) {
  if (itemId.empty() || itemId.size() > 8) return 0;
  uint32_t nid = 0;
  for (char c : itemId) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    nid = nid << 4 | static_cast<uint32_t>(digit);
  }
  return nid;
}

FolderOutcome ScanFolder(ScanContext& ctx, store::MailFolder& folder, const std::string& folderPath) {
  FolderOutcome outcome;
  outcome.path = folderPath;
  outcome.reached = true;
  RunSink& sink = ctx.reporter.Sink();

  std::unique_ptr<store::ItemList> items;
  try {
    items = folder.GetItemsOrRaise();
  } catch (const std::exception&) {
  }
  if (!items) return outcome;
  // A list that cannot be counted is not an empty folder: the scan of this
  // folder ends without its lines, as for any other read error.
  std::optional<int32_t> counted;
  for (int attempt = 0; attempt < 2 && !counted; ++attempt) {
    try {
      counted = items->GetCountOrRaise();
    } catch (const std::exception&) {
    }
  }
  if (!counted) return outcome;
  const int32_t n = *counted;
  outcome.itemCount = n;
  if (n <= 0) {
    outcome.completed = true;
    return outcome;
  }

  sink.SetProgressRange(0, n);
  sink.SetProgressPosition(0);
  ctx.reporter.AddReportLine("Total number of emails in folder: " + std::to_string(n));

  // Items read on the pool are let go by the worker, unless the duplicates
  // are listed, which asks more of them on this thread.
  const bool pooled = ctx.pool != nullptr && n > 1;
  const ItemReadChoices choices{ctx.criteria, ctx.dateRanges, ctx.duplicatePairs != nullptr,
                                !pooled || ctx.firstOccurrences != nullptr};
  FolderTally tally(ctx, folderPath, n, outcome);
  try {
    if (pooled)
      TakeItemsFromPool(ctx, *items, n, choices, tally);
    else
      TakeItemsInTurn(ctx, *items, n, choices, tally);
  } catch (const std::exception&) {
    // The folder's scan ends here: no summary, nothing added to the totals.
    outcome.itemsSkipped = n - outcome.itemsRead;
    outcome.duplicates = tally.duplicates;
    outcome.duplicateSize = tally.duplicateSize;
    return outcome;
  }

  if (ctx.duplicatePairs)
    ctx.duplicatePairs->insert(ctx.duplicatePairs->end(), tally.pairs.begin(), tally.pairs.end());
  ctx.totals.duplicates += static_cast<uint64_t>(tally.duplicates);
  ctx.totals.duplicateSize += tally.duplicateSize;
  ctx.reporter.AddReportLine("Number of duplicate items found: " + std::to_string(tally.duplicates));
  ctx.reporter.AddReportLine("Size of duplicate items found in Folder: " + FormatDuplicateSize(tally.duplicateSize));
  sink.SetProgressPosition(n);
  outcome.completed = true;
  outcome.duplicates = tally.duplicates;
  outcome.duplicateSize = tally.duplicateSize;
  return outcome;
}

}  // namespace quillmere::detect
