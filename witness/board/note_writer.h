// The board's writers: posts from every request thread wait in one queue and
// are written together, as many as came while a writer's last transaction
// was committing (at most kMaxNotesPerCommit), so a busy board pays one disk
// flush for many notes. One writer thread for each of the store's writer
// connections. Effects: threads, the database.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "witness/board/board_records.h"
#include "witness/board/board_store.h"

namespace witness {

struct noteWriter;
struct noteWriterStopper {
  void operator()(noteWriter* w) const;  // writes what is queued, then ends the thread
};
using noteWriterPtr = std::unique_ptr<noteWriter, noteWriterStopper>;

// Starts the writer over store, which must outlive it.
noteWriterPtr startNoteWriter(boardStore& store);

// Queues one post and waits until its transaction is committed. Error: the
// database's reason, or that the transaction took longer than
// kCommitWaitSeconds (the post may still be kept).
std::expected<postOutcome, std::string> writeNote(noteWriter& w, postRequest post);

}  // namespace witness
